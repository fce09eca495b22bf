/*
 * Connects recread to the two reader libraries and to the files they touch. The libraries are
 * loaded once, on the first use of readers(), and a reader call runs through callReader, which
 * turns a fatal error into a result. Console text arrives in consoleWrite, which cuts it into
 * lines and passes them on according to the shared route state set by routeConsole and
 * setConsoleDrawHooks. The remaining functions find the system's reason for a failed open and keep
 * an output from replacing an input.
 */
#include "reader_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "checked_output.h"
#include "recording_inspection.h"
#include "terminal_text.h"

namespace {

void* loadReader(const char* name) {
    void* library = nullptr;
    char self[4096];
    // readlink does not add a terminating NUL, so the string is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string path(self, static_cast<std::size_t>(length));
        // Keeps the slash: "/usr/bin/recread" becomes "/usr/bin/", ready for the library name.
        path.erase(path.find_last_of('/') + 1);
        path += name;
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // A bare name without a slash makes dlopen search the usual library paths. RTLD_NOW reports
    // unresolved symbols here and not in the middle of a read.
    if (library == nullptr) library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "recread: cannot load %s: %s\n", name, dlerror());
        std::exit(1);
    }
    return library;
}

// F is a function type and nothing checks it against the library, so it has to match the signature
// of the export exactly. Looking up through the handle keeps the two libraries' equally named
// "readFile" functions apart.
template <class F>
F* entryPoint(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "recread: the reader has no function %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<F*>(address);
}

struct ConsoleRoute {
    bool quiet = false;
    std::function<void(const std::string&)> observer;
    std::function<void()> beforeLine;
    std::function<void()> afterLine;
    // The unfinished line carried from one write to the next.
    std::string partial;
};

ConsoleRoute route;

// Writes may end anywhere in a line. After "ab\ncd" the line "ab\n" is passed on and "cd" waits
// for its line feed; text that never gets one is not shown.
ssize_t consoleWrite(void*, const char* data, std::size_t size) {
    route.partial.append(data, size);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = route.partial.find('\n', start);
        if (end == std::string::npos) break;
        std::string line = route.partial.substr(start, end + 1 - start);
        // Comes before the quiet test, so the observer also gets lines that are not displayed.
        if (route.observer) route.observer(line);
        // The MAT-file writer's own lines say why a save failed: never hidden.
        if (!route.quiet || line.rfind("MAT-file: ", 0) == 0) {
            if (route.beforeLine) route.beforeLine();
            writeStandardError(forTerminal(line));
            if (route.afterLine) route.afterLine();
        }
        start = end + 1;
    }
    route.partial.erase(0, start);
    // Claims the whole block, because stdio takes a smaller count as a write error.
    return static_cast<ssize_t>(size);
}

std::string reasonFor(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) return std::strerror(errno);
    struct stat status {};
    // A folder can be opened for reading, so its error is set by hand. The code is saved before
    // close, which may change errno. An empty result means the open showed no problem.
    int error = fstat(descriptor, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    bool special = error == 0 && !S_ISREG(status.st_mode);
    close(descriptor);
    // The readers refuse FIFOs, devices and sockets, for which the system has no reason of its own.
    if (special) return "not a regular file";
    return error != 0 ? std::strerror(error) : "";
}

}  // namespace

const Readers& readers() {
    static Readers loaded = [] {
        Readers r;
        void* binrec = loadReader("libbinrec.so");
        void* txtrec = loadReader("libtxtrec.so");
        r.getFileInfo = entryPoint<BinrecGetFileInfo>(binrec, "getFileInfo");
        r.readBinary = entryPoint<BinrecReadFile>(binrec, "readFile");
        r.readBinaryWindow = entryPoint<BinrecReadFileEx>(binrec, "readFileEx");
        r.readText = entryPoint<TxtrecReadFile>(txtrec, "readFile");
        return r;
    }();
    return loaded;
}

void routeConsole(bool quiet, std::function<void(const std::string& line)> observer) {
    // The stream is made once and kept; later calls change only quiet and the observer, and
    // leaving the observer out removes the earlier one. If the stream cannot be made, the console
    // goes straight to stderr, unfiltered.
    static std::FILE* console = [] {
        cookie_io_functions_t io{};
        io.write = consoleWrite;
        return fopencookie(nullptr, "w", io);
    }();
    route.quiet = quiet;
    route.observer = std::move(observer);
    standalone::setConsole(console != nullptr ? console : stderr);
}

void setConsoleDrawHooks(std::function<void()> beforeLine, std::function<void()> afterLine) {
    route.beforeLine = std::move(beforeLine);
    route.afterLine = std::move(afterLine);
}

CallResult callReader(const std::function<mxArray*()>& call) {
    CallResult result;
    mxArray* returned = nullptr;
    // The matrix leaves through the captured variable, which is used only when the call did not
    // fail.
    auto body = [&] { returned = call(); };
    standalone::CallOutcome outcome = standalone::invoke(body);
    result.failed = outcome.failed;
    result.message = std::move(outcome.message);
    result.matrix = outcome.failed ? nullptr : returned;
    return result;
}

std::string textFailureCause(const std::string& message, const std::string& headerPath) {
    std::string path;
    // The start of the message tells which file failed: the first form means the header, the
    // second the data file, whose path is found by reading the header again.
    if (message.rfind("Datei konnte nicht geladen werden!", 0) == 0) {
        path = headerPath;
    } else if (message.rfind("DatFile konnte nicht ge", 0) == 0) {
        path = describeTextHeader(headerPath).dataPath;
    } else {
        return "";
    }
    std::string reason = reasonFor(path);
    return "cannot open " + path + (reason.empty() ? "" : ": " + reason);
}

std::string binaryOpenFailure(const std::string& path) {
    std::string reason = reasonFor(path);
    return "cannot open " + path + (reason.empty() ? "" : ": " + reason);
}

std::vector<std::string> inputFilesOf(const std::string& path, bool textHeader) {
    std::vector<std::string> inputs{path};
    if (textHeader) {
        TextDescription header = describeTextHeader(path);
        // With an unreadable header the data path is unknown, so only the header is listed.
        if (header.error.empty()) inputs.push_back(header.dataPath);
    }
    return inputs;
}

std::string refuseOutput(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat target {};
    // A path that stat cannot examine, such as a file that does not exist yet, is let through.
    if (stat(output.c_str(), &target) != 0) return "";
    if (!S_ISREG(target.st_mode)) return "will not write " + output + ": it is not a regular file";
    for (const std::string& input : inputs) {
        if (sameFile(input, output)) return "will not write " + output + ": it is the input file " + input;
    }
    return "";
}

// stat follows symbolic links, and hard links share an inode, so different spellings of one file
// match. If either path cannot be examined the answer is false.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}
