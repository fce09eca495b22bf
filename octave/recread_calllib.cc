// __recread_calllib__: the engine behind loadlibrary, calllib, unloadlibrary,
// libisloaded and libfunctions.
//
// A reader library is loaded with RTLD_DEEPBIND after the stand-in host
// runtime (host_runtime.h), so that its mx*, mex* and mat* calls bind to the
// stand-in and not to Octave's own MEX functions. A result is an Octave array
// from the start and is handed to Octave without a copy; a fatal error of the
// reader comes back from the entry point as a message, after the call has
// released everything, and is raised here as an Octave error. After a call of
// one of our readers, the reading core tells what its result does not
// (recording_warnings.h), and Octave warns about it.
#include <dlfcn.h>
#include <link.h>

#include <octave/oct.h>
#include <octave/error.h>
#include <octave/interpreter.h>
#include <octave/ov-struct.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "argument_conversion.h"
#include "bound_symbols.h"
#include "header_declarations.h"
#include "host_runtime.h"
#include "octave_arrays.h"
#include "reader_console.h"
#include "read_failure.h"
#include "reader_identity.h"
#include "tools/channel_names.h"
#include "tools/recording_warnings.h"
#include "tools/terminal_text.h"
#include "tools/text_recording_lines.h"

namespace {

const char* const hostFunctions[] = {"mxCreateDoubleMatrix", "mxGetPr", "mexPrintf", "mexErrMsgTxt",
                                     "matOpen", "matPutVariable", "matClose"};

struct Function {
    Declaration declaration;
    void* address = nullptr;
};

struct Library {
    void* handle = nullptr;
    std::string path;
    const Reader* reader = nullptr;             // null for a library that is none of our readers
    std::map<std::string, Function> functions;  // defined by the library and declared by the header
    std::vector<std::string> notFound;          // declared by the header, not defined by the library
    std::string notes;                          // why declared functions cannot be called, one per line
};
std::map<std::string, Library> libraries;

std::string objectPath(void* handle) {
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return "";
    return map->l_name;
}

// Where the definition at address lives ("" when nowhere known).
std::string definingObject(void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
    return info.dli_fname;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

octave_value_list loadOutputs(const Library& library) {
    Cell notFound(1, static_cast<octave_idx_type>(library.notFound.size()));
    for (std::size_t i = 0; i < library.notFound.size(); ++i)
        notFound(static_cast<octave_idx_type>(i)) = library.notFound[i];
    return ovl(notFound, library.notes);
}

// The reader must reach the runtime loaded for it, not Octave's MEX functions.
void checkBindings(void* handle, const std::string& path) {
    const HostRuntime& runtime = hostRuntime();
    for (const char* function : hostFunctions) {
        void* bound = boundSymbolAddress(handle, function);
        if (bound != nullptr && bound != dlsym(runtime.handle, function)) {
            std::string where = definingObject(bound);
            dlclose(handle);
            error_with_id("loadlibrary:hostRuntime",
                          "loadlibrary: %s calls %s of %s, not of the host runtime beside it (%s); "
                          "restart Octave if it was loaded by other means before",
                          path.c_str(), function, where.c_str(), runtime.folder.c_str());
        }
    }
}

// A header that does not fit one of our readers: a declaration calllib would
// call with other parameters than the reader's function has.
void checkReaderHeader(const Library& library, void* handle, const std::string& path, const std::string& header) {
    std::vector<std::string> mismatches;
    for (const auto& [name, function] : library.functions) {
        const ReaderExport* actual = readerExport(*library.reader, name);
        if (function.declaration.problem.empty() && actual != nullptr &&
            function.declaration.signature != actual->signature)
            mismatches.push_back("it declares " + function.declaration.text + ", the library has " +
                                 actual->declaration);
    }
    if (mismatches.empty()) return;
    dlclose(handle);
    std::string detail;
    for (const std::string& mismatch : mismatches) detail += "; " + mismatch;
    error_with_id("loadlibrary:wrongHeader", "loadlibrary: %s is not the header of %s, %s (whose header is %s)%s",
                  header.c_str(), path.c_str(), library.reader->description, library.reader->header, detail.c_str());
}

octave_value_list loadLibrary(const std::string& name, const std::string& path, const std::string& header,
                              const std::string& runtimeFolder, bool acceptMissing) {
    auto loadedAlready = libraries.find(name);
    if (loadedAlready != libraries.end()) {
        void* same = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND | RTLD_NOLOAD);
        if (same != nullptr) dlclose(same);
        if (same != loadedAlready->second.handle)
            error_with_id("loadlibrary:nameInUse",
                          "loadlibrary: the name '%s' is in use by %s; unload it first or choose another alias",
                          name.c_str(), loadedAlready->second.path.c_str());
        return loadOutputs(loadedAlready->second);
    }
    std::optional<std::map<std::string, Declaration>> declared = readHeaderDeclarations(header);
    if (!declared)
        error_with_id("loadlibrary:headerUnreadable", "loadlibrary: cannot read the header file %s", header.c_str());
    loadHostRuntime(runtimeFolder);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (handle == nullptr)
        error_with_id("loadlibrary:cannotLoad", "loadlibrary: cannot load %s: %s", path.c_str(), dlerror());
    checkBindings(handle, path);

    Library library;
    library.handle = handle;
    library.path = objectPath(handle);
    auto definition = [&](const std::string& function) -> void* {
        void* address = dlsym(handle, function.c_str());
        return address != nullptr && definingObject(address) == library.path ? address : nullptr;
    };
    library.reader = identifyReader([&](const char* function) { return definition(function) != nullptr; },
                                    boundSymbolAddress(handle, "mexErrMsgTxt") != nullptr);
    for (const auto& [function, declaration] : *declared) {
        void* address = definition(function);
        if (address == nullptr) {
            library.notFound.push_back(function);
            continue;
        }
        library.functions[function] = Function{declaration, address};
        if (!declaration.problem.empty())
            library.notes += (library.notes.empty() ? "" : "\n") + function + ": calllib cannot call it: " +
                             declaration.problem + " (" + declaration.text + ")";
    }
    if (library.reader != nullptr) checkReaderHeader(library, handle, path, header);
    if (!library.notFound.empty() && !acceptMissing) {
        dlclose(handle);
        bool one = library.notFound.size() == 1;
        error_with_id("loadlibrary:functionNotFound",
                      "loadlibrary: %s declares %s, which %s does not define; it is not this library's header "
                      "(loadlibrary loads it anyway when asked for its first output, notfound)",
                      header.c_str(), (std::string(one ? "the function " : "the functions ") + listed(library.notFound)).c_str(),
                      path.c_str());
    }
    return loadOutputs(libraries[name] = library);
}

Library& loaded(const std::string& caller, const std::string& name) {
    auto found = libraries.find(name);
    if (found == libraries.end())
        error_with_id((caller + ":notLoaded").c_str(), "%s: library '%s' is not loaded", caller.c_str(), name.c_str());
    return found->second;
}

bool warningShown(const char* id) { return octave::warning_enabled(id) != 0; }

void warn(const std::optional<RecordingWarning>& warning) {
    if (warning) warning_with_id(warning->id, "%s", warning->message.c_str());
}

// The reader's fatal message as UTF-8 (its own texts are code page 1252, the
// paths in them the file system's UTF-8), with the cause of a failed save.
std::string failureMessage() {
    std::string message = asUtf8(hostRuntime().message());
    if (!message.empty() && message.back() == '\n') message.pop_back();
    std::string cause = saveFailureLine();
    if (!cause.empty()) message += "\n" + asUtf8(cause);
    return message;
}

octave_value callFunction(const octave_value_list& args) {
    std::string name = args(1).string_value();
    std::string function = args(2).xstring_value("calllib: the function name must be a string");
    Library& library = loaded("calllib", name);
    auto found = library.functions.find(function);
    if (found == library.functions.end())
        error_with_id("calllib:noFunction", "calllib: library '%s' has no function '%s'", name.c_str(),
                      function.c_str());
    const Declaration& declaration = found->second.declaration;
    if (!declaration.problem.empty())
        error_with_id("calllib:notCallable", "calllib: %s of library '%s' cannot be called: %s (%s)", function.c_str(),
                      name.c_str(), declaration.problem.c_str(), declaration.text.c_str());
    const std::string& signature = declaration.signature;
    int given = static_cast<int>(args.length()) - 3;
    if (given != static_cast<int>(signature.size()))
        error_with_id("calllib:argumentCount", "calllib: %s takes %d argument%s, got %d", function.c_str(),
                      static_cast<int>(signature.size()), signature.size() == 1 ? "" : "s", given);
    std::vector<std::optional<std::string>> texts(signature.size());
    CallArgument arguments[maxParameters] = {};
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const octave_value& value = args(static_cast<int>(i) + 3);
        int position = static_cast<int>(i) + 1;
        if (signature[i] == 's') {
            texts[i] = textArgument(value, position, function);
            arguments[i].text = texts[i] ? texts[i]->c_str() : nullptr;
        } else {
            arguments[i].integer = integerArgument(value, position, function);
        }
    }

    // The text reader's channel names in the form its data file has them.
    const ReaderKind* reader = library.reader != nullptr ? &library.reader->kind : nullptr;
    bool textRead = reader != nullptr && *reader == ReaderKind::textRecordings && function == "readFile" && texts[0];
    std::optional<TextRecordingLines> lines;
    std::string channelList;
    if (textRead && (warningShown(unknownChannelId) || warningShown(shortDataId) ||
                     (texts[2] && hasNonAsciiName(*texts[2]))))
        lines = scanTextRecording(*texts[0], texts[2] ? &*texts[2] : nullptr);
    if (lines && texts[2]) {
        channelList = channelListForData(*texts[2], *lines);
        arguments[2].text = channelList.c_str();
    }

    const HostRuntime& runtime = hostRuntime();
    HostMatrix* result = nullptr;
    beginReaderCall();
    int status = runtime.run(found->second.address, signature.c_str(), arguments, &result);
    octave_stdout.flush();
    // Which file and why, from the core, beside the library's own message or empty result.
    auto account = [&]() -> std::optional<ReadFailureAccount> {
        if (reader == nullptr || !texts[0]) return std::nullopt;
        return readFailureAccount(*reader, *texts[0]);
    };
    if (status == callFailed) {
        std::string message = failureMessage();
        if (std::optional<ReadFailureAccount> why = account())
            error_with_id(why->id.c_str(), "%s\n%s", message.c_str(), why->text.c_str());
        error_with_id("calllib:libraryError", "%s", message.c_str());
    }
    if (status != callCompleted) error_with_id("calllib:notCallable", "calllib: %s could not be called", function.c_str());
    if (result == nullptr) {
        if (std::optional<ReadFailureAccount> why = account()) warning_with_id(why->id.c_str(), "%s", why->text.c_str());
        return octave_value(Matrix());
    }
    const NDArray* array = octaveArrayOf(runtime.getPr(result));
    if (array == nullptr) {
        runtime.destroy(result);
        error("calllib: %s returned a matrix the host runtime did not make", function.c_str());
    }
    octave_value value(*array);  // shares the data
    runtime.destroy(result);

    if (reader != nullptr && *reader == ReaderKind::binaryRecordings && texts[0] && warningShown(truncatedId))
        warn(truncationWarning(*texts[0]));
    if (lines) {
        const std::string* typed = texts[2] ? &*texts[2] : nullptr;
        if (warningShown(unknownChannelId)) warn(unknownChannelsWarning(*texts[0], typed, *lines));
        if (warningShown(shortDataId)) warn(shortDataWarning(*texts[0], typed, *lines));
    }
    return value;
}

octave_value listFunctions(const std::string& name, bool full) {
    Library& library = loaded("libfunctions", name);
    Cell names(static_cast<octave_idx_type>(library.functions.size()), 1);
    octave_idx_type row = 0;
    for (const auto& [function, entry] : library.functions) names(row++) = full ? entry.declaration.text : function;
    return octave_value(names);
}

// For each host function the library imports, the file of the definition it is bound to.
octave_value bindings(const std::string& name) {
    Library& library = loaded("bindings", name);
    octave_scalar_map map;
    for (const char* function : hostFunctions)
        map.assign(function, definingObject(boundSymbolAddress(library.handle, function)));
    return octave_value(map);
}

}  // namespace

DEFMETHOD_DLD(__recread_calllib__, interpreter, args, ,
          "-*- texinfo -*-\n@deftypefn {} {} __recread_calllib__ (@var{command}, ...)\n"
          "Engine of loadlibrary, calllib, unloadlibrary, libisloaded and libfunctions.\n@end deftypefn")
{
    if (args.length() < 1) print_usage();
    std::string command = args(0).xstring_value("__recread_calllib__: COMMAND must be a string");
    int given = static_cast<int>(args.length());
    auto argument = [&](int i) {
        return args(i).xstring_value("%s: argument %d must be a string", command.c_str(), i);
    };
    const HostRuntime& runtime = hostRuntime();
    // For tests: matrices alive in the host runtime, and the size from which
    // MAT-files are written in the 7.3 format.
    if (command == "live") return ovl(static_cast<double>(runtime.handle ? runtime.liveMatrices() : 0));
    if (command == "mat73threshold" && given == 2 && runtime.handle) {
        runtime.setMat73Threshold(static_cast<std::uint64_t>(args(1).xdouble_value("threshold must be a number")));
        return ovl();
    }
    if (given < 2) print_usage();
    std::string name = argument(1);
    if (command == "load" && given == 6) {
        // The host runtime keeps pointers into this file: it must never be cleared.
        interpreter.mlock();
        return loadLibrary(name, argument(2), argument(3), argument(4), args(5).is_true());
    }
    if (command == "call") return ovl(callFunction(args));
    if (command == "isloaded") return ovl(libraries.count(name) != 0);
    if (command == "functions") return ovl(listFunctions(name, given > 2 && args(2).is_true()));
    if (command == "bindings") return ovl(bindings(name));
    if (command == "unload") {
        Library& library = loaded("unloadlibrary", name);
        dlclose(library.handle);
        libraries.erase(name);
        return ovl();
    }
    print_usage();
    return ovl();
}
