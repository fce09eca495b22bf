/*
 * Opens the runtime library, resolves its entry points into a HostRuntime and keeps the result for
 * the whole process. The struct is filled locally and published only at the end, so hostRuntime()
 * shows either nothing loaded or a complete set.
 */
#include "host_runtime.h"

#include <dlfcn.h>

#include <octave/oct.h>

#include "reader_console.h"

namespace {

HostRuntime runtime;

// F is deduced from the field, which gives the cast its function type. A missing name closes the
// library before the error is thrown.
template <class F>
void bind(void* handle, const char* name, F& target) {
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        dlclose(handle);
        error_with_id("loadlibrary:hostRuntime", "loadlibrary: the host runtime lacks %s", name);
    }
    target = reinterpret_cast<F>(address);
}

}  // namespace

const HostRuntime& hostRuntime() { return runtime; }

void loadHostRuntime(const std::string& folder) {
    // The first successful load wins; a different folder passed later is ignored.
    if (runtime.handle != nullptr) return;
    std::string path = folder.empty() ? "libcallentry.so" : folder + "/libcallentry.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (handle == nullptr)
        error_with_id("loadlibrary:hostRuntime", "loadlibrary: cannot load the host runtime %s: %s", path.c_str(),
                      dlerror());
    HostRuntime loaded;
    loaded.handle = handle;
    loaded.folder = folder;
    bind(handle, "callEntryRun", loaded.run);
    bind(handle, "callEntryMessage", loaded.message);
    bind(handle, "callEntrySetConsoleStream", loaded.setConsole);
    bind(handle, "callEntryLiveMatrices", loaded.liveMatrices);
    bind(handle, "callEntrySetMat73Threshold", loaded.setMat73Threshold);
    bind(handle, "standaloneSetMatrixStorage", loaded.setStorage);
    bind(handle, "mxGetPr", loaded.getPr);
    bind(handle, "mxDestroyArray", loaded.destroy);
    loaded.setStorage(&octaveArrayStorage());
    loaded.setConsole(readerConsoleStream());
    // Comes last so that a failed bind leaves the handle null and a later call can try again.
    runtime = loaded;
}
