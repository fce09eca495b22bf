// __recread_calllib__: the engine behind loadlibrary, calllib, unloadlibrary,
// libisloaded and libfunctions.
//
// A reader library is loaded with RTLD_DEEPBIND after the stand-in host
// runtime (through its C entry point, libcallentry.so, found beside the
// library), so that the reader's mx*, mex* and mat* calls bind to the stand-in
// and not to Octave's own MEX functions. The stand-in allocates every matrix
// as an Octave array, so a result is handed to Octave without a copy; a fatal
// error of the reader comes back from the entry point as a message, after the
// call has released everything, and is raised here as an Octave error.
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <octave/oct.h>
#include <octave/interpreter.h>
#include <octave/ov-struct.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bound_symbols.h"
#include "tools/cp1252_text.h"

// The stand-in's matrices, opaque here (Octave has an mxArray of its own).
struct HostMatrix;

extern "C" {
typedef union {
    const char* text;
    int32_t integer;
} CallArgument;
struct StandaloneMatrixStorage {
    double* (*allocate)(std::size_t rows, std::size_t columns, void* context);
    void (*release)(double* data, void* context);
    void* context;
};
}

namespace {

const char* const hostFunctions[] = {"mxCreateDoubleMatrix", "mxGetPr", "mexPrintf", "mexErrMsgTxt",
                                     "matOpen", "matPutVariable", "matClose"};
const int callCompleted = 0;
const int callFailed = 1;
const std::size_t maxParameters = 4;

// The stand-in runtime as reached through its C entry point.
struct HostRuntime {
    void* handle = nullptr;
    std::string folder;
    int (*run)(void*, const char*, const CallArgument*, HostMatrix**) = nullptr;
    const char* (*message)() = nullptr;
    void (*setConsole)(std::FILE*) = nullptr;
    std::size_t (*liveMatrices)() = nullptr;
    void (*setMat73Threshold)(std::uint64_t) = nullptr;
    void (*setStorage)(const StandaloneMatrixStorage*) = nullptr;
    double* (*getPr)(const HostMatrix*) = nullptr;
    void (*destroy)(HostMatrix*) = nullptr;
};
HostRuntime runtime;

// Matrix storage: every matrix of a call is an Octave array, found again by
// its data pointer when the call returns it.
std::unordered_map<double*, NDArray*> arrays;

// Sets count doubles to zero. The whole pages inside a large block are handed
// back to the kernel instead of written, so that they read as zeros and take
// no memory until the reader fills them (the block is private anonymous
// memory of this process's heap); they are also offered huge pages, since
// first-touch page faults dominate filling hundreds of megabytes.
void zeroFill(double* data, std::size_t count) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t bytes = count * sizeof(double);
    auto start = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t first = (start + page - 1) / page * page;
    std::uintptr_t last = (start + bytes) / page * page;
    if (bytes < (std::size_t{1} << 20) || last <= first ||
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(data, 0, bytes);
        return;
    }
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint; may be refused
    std::memset(data, 0, first - start);
    std::memset(reinterpret_cast<void*>(last), 0, start + bytes - last);
}

double* allocateArray(std::size_t rows, std::size_t columns, void*) {
    try {
        dim_vector shape(static_cast<octave_idx_type>(rows), static_cast<octave_idx_type>(columns));
        std::size_t count = static_cast<std::size_t>(shape.safe_numel());
        // Memory from operator new, adopted by the array (Octave's own
        // allocation would write every element, and so take every page, first).
        double* data = std::allocator<double>().allocate(count);
        zeroFill(data, count);
        auto array = std::make_unique<NDArray>(MArray<double>(Array<double>(data, shape)));
        if (array->data() != data || !arrays.emplace(data, array.get()).second) return nullptr;
        array.release();
        return data;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const octave::execution_exception&) {
        return nullptr;  // too large for Octave's index type
    }
}

void releaseArray(double* data, void*) {
    auto found = arrays.find(data);
    if (found == arrays.end()) return;
    delete found->second;
    arrays.erase(found);
}

// Console: mexPrintf's text goes to Octave's console as it is printed.
ssize_t writeConsole(void*, const char* text, std::size_t length) {
    octave_stdout.write(text, static_cast<std::streamsize>(length));
    octave_stdout.flush();
    return static_cast<ssize_t>(length);
}

std::FILE* consoleStream() {
    static std::FILE* stream = [] {
        cookie_io_functions_t functions{};
        functions.write = writeConsole;
        std::FILE* opened = fopencookie(nullptr, "w", functions);
        if (opened != nullptr) setvbuf(opened, nullptr, _IONBF, 0);
        return opened;
    }();
    return stream;
}

template <class F>
void bind(void* handle, const char* name, F& target) {
    void* address = dlsym(handle, name);
    if (address == nullptr) error("loadlibrary: the host runtime lacks %s", name);
    target = reinterpret_cast<F>(address);
}

void loadRuntime(const std::string& folder) {
    if (runtime.handle != nullptr) return;
    std::string path = folder.empty() ? "libcallentry.so" : folder + "/libcallentry.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (handle == nullptr) error("loadlibrary: cannot load the host runtime %s: %s", path.c_str(), dlerror());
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
    static const StandaloneMatrixStorage storage{allocateArray, releaseArray, nullptr};
    loaded.setStorage(&storage);
    loaded.setConsole(consoleStream());
    runtime = loaded;
}

// What a header declares about one function.
struct Prototype {
    std::string declaration;  // as written, whitespace folded
    std::string signature;    // 's' per const char*, 'i' per int32_t/int
    std::string problem;      // why it cannot be called, empty when it can
    void* address = nullptr;
};

struct Library {
    void* handle = nullptr;
    std::string path;
    std::map<std::string, Prototype> functions;  // defined by the library and declared by the header
};
std::map<std::string, Library> libraries;

std::string folded(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Comments and preprocessor lines removed; the rest as one text.
std::string headerText(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) error("loadlibrary: cannot read the header file %s", path.c_str());
    std::stringstream whole;
    whole << stream.rdbuf();
    std::string source = whole.str();
    std::string text;
    bool lineStart = true;
    for (std::size_t i = 0; i < source.size();) {
        if (source.compare(i, 2, "/*") == 0) {
            std::size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? source.size() : end + 2;
            text += ' ';
            continue;
        }
        if (source.compare(i, 2, "//") == 0 || (lineStart && source[i] == '#')) {
            // A preprocessor line runs on over backslash-newlines.
            while (i < source.size() && source[i] != '\n') {
                if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] == '\n') ++i;
                ++i;
            }
            continue;
        }
        char c = source[i++];
        if (c == '\n') lineStart = true;
        else if (!std::isspace(static_cast<unsigned char>(c))) lineStart = false;
        text += c;
    }
    return text;
}

std::string parameterKind(const std::string& parameter, std::string& problem) {
    static const std::regex text(R"(^(const\s+char|char\s+const)\s*\*\s*(\w+)?$)");
    static const std::regex integer(R"(^(const\s+)?(int32_t|int)(\s+\w+)?$)");
    std::string p = folded(parameter);
    if (std::regex_match(p, text)) return "s";
    if (std::regex_match(p, integer)) return "i";
    problem = "parameter type '" + p + "' is not supported (only const char* and int32_t or int)";
    return "";
}

// Function declarations of the header: name -> prototype.
std::map<std::string, Prototype> parseHeader(const std::string& path) {
    static const std::regex declaration(R"(^(.*?)\b(\w+)\s*\(([^()]*)\)$)");
    static const std::regex returnsMatrix(R"((^|\s)mxArray\s*\*$)");
    std::map<std::string, Prototype> found;
    std::string text = headerText(path);
    std::string statement;
    for (char c : text) {
        if (c == '{' || c == '}') {
            statement.clear();  // extern "C" blocks and bodies hold no declarations here
            continue;
        }
        if (c != ';') {
            statement += c;
            continue;
        }
        std::string s = folded(statement);
        statement.clear();
        std::smatch match;
        if (s.rfind("typedef", 0) == 0 || s.rfind("extern \"C\"", 0) == 0) continue;
        if (!std::regex_match(s, match, declaration)) continue;
        std::string returned = folded(match[1].str());
        Prototype prototype;
        // Shown without the export macros (upper-case words) before the return type.
        static const std::regex macros(R"(^([A-Z][A-Z0-9_]*\s+)+)");
        prototype.declaration = std::regex_replace(s, macros, "");
        if (!std::regex_search(returned, returnsMatrix)) {
            prototype.problem = "it does not return mxArray*";
        }
        std::string parameters = folded(match[3].str());
        if (prototype.problem.empty() && !parameters.empty() && parameters != "void") {
            std::stringstream list(parameters);
            std::string parameter;
            while (std::getline(list, parameter, ',') && prototype.problem.empty())
                prototype.signature += parameterKind(parameter, prototype.problem);
            if (prototype.signature.size() > maxParameters && prototype.problem.empty())
                prototype.problem = "it has more than " + std::to_string(maxParameters) + " parameters";
        }
        found[match[2].str()] = prototype;
    }
    return found;
}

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

void loadLibrary(const std::string& name, const std::string& path, const std::string& header,
                 const std::string& runtimeFolder) {
    if (libraries.count(name) != 0) return;
    std::map<std::string, Prototype> declared = parseHeader(header);
    loadRuntime(runtimeFolder);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (handle == nullptr) error("loadlibrary: cannot load %s: %s", path.c_str(), dlerror());
    Library library;
    library.handle = handle;
    library.path = objectPath(handle);
    // The reader must reach the runtime just loaded, not Octave's MEX functions.
    for (const char* function : hostFunctions) {
        void* bound = boundSymbolAddress(handle, function);
        if (bound != nullptr && bound != dlsym(runtime.handle, function)) {
            std::string where = definingObject(bound);
            dlclose(handle);
            error("loadlibrary: %s calls %s of %s, not of the host runtime beside it (%s); "
                  "restart Octave if it was loaded by other means before",
                  path.c_str(), function, where.c_str(), runtime.folder.c_str());
        }
    }
    for (auto& [function, prototype] : declared) {
        void* address = dlsym(handle, function.c_str());
        if (address == nullptr || definingObject(address) != library.path) continue;
        prototype.address = address;
        library.functions[function] = prototype;
    }
    libraries[name] = library;
}

Library& loaded(const std::string& caller, const std::string& name) {
    auto found = libraries.find(name);
    if (found == libraries.end()) error("%s: library '%s' is not loaded", caller.c_str(), name.c_str());
    return found->second;
}

octave_value callFunction(const octave_value_list& args) {
    std::string name = args(1).string_value();
    std::string function = args(2).xstring_value("calllib: the function name must be a string");
    Library& library = loaded("calllib", name);
    auto found = library.functions.find(function);
    if (found == library.functions.end())
        error("calllib: library '%s' has no function '%s'", name.c_str(), function.c_str());
    const Prototype& prototype = found->second;
    if (!prototype.problem.empty())
        error("calllib: %s of library '%s' cannot be called: %s (%s)", function.c_str(), name.c_str(),
              prototype.problem.c_str(), prototype.declaration.c_str());
    const std::string& signature = prototype.signature;
    int given = static_cast<int>(args.length()) - 3;
    if (given != static_cast<int>(signature.size()))
        error("calllib: %s takes %d argument%s, got %d", function.c_str(), static_cast<int>(signature.size()),
              signature.size() == 1 ? "" : "s", given);
    std::vector<std::string> texts(signature.size());
    CallArgument arguments[maxParameters] = {};
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const octave_value& value = args(static_cast<int>(i) + 3);
        int position = static_cast<int>(i) + 1;
        if (signature[i] == 's') {
            if (value.is_string() && (value.rows() <= 1 || value.isempty())) {
                texts[i] = value.string_value();
                if (texts[i].find('\0') != std::string::npos)
                    error("calllib: argument %d of %s must not contain a NUL character", position, function.c_str());
                arguments[i].text = texts[i].c_str();
            } else if (value.isempty() && (value.isnumeric() || value.iscell())) {
                arguments[i].text = nullptr;  // [] passes a null pointer
            } else {
                error("calllib: argument %d of %s must be a character string or []", position, function.c_str());
            }
        } else {
            if (!(value.isnumeric() || value.islogical()) || !value.isreal() || value.numel() != 1)
                error("calllib: argument %d of %s must be a real numeric scalar", position, function.c_str());
            double number = value.double_value();
            if (std::isnan(number) || number != std::trunc(number))
                error("calllib: argument %d of %s must be a whole number", position, function.c_str());
            if (number < INT32_MIN || number > INT32_MAX)
                error("calllib: argument %d of %s, %.17g, is outside the 32-bit integer range", position,
                      function.c_str(), number);
            arguments[i].integer = static_cast<int32_t>(number);
        }
    }
    HostMatrix* result = nullptr;
    int status = runtime.run(prototype.address, signature.c_str(), arguments, &result);
    octave_stdout.flush();
    if (status == callFailed) {
        std::string message = utf8FromCp1252(runtime.message());
        if (!message.empty() && message.back() == '\n') message.pop_back();
        error_with_id("calllib:libraryError", "%s", message.c_str());
    }
    if (status != callCompleted) error("calllib: %s could not be called", function.c_str());
    if (result == nullptr) return octave_value(Matrix());
    auto array = arrays.find(runtime.getPr(result));
    if (array == arrays.end()) {
        runtime.destroy(result);
        error("calllib: %s returned a matrix the host runtime did not make", function.c_str());
    }
    NDArray value = *array->second;  // shares the data
    runtime.destroy(result);
    return octave_value(value);
}

octave_value listFunctions(const std::string& name, bool full) {
    Library& library = loaded("libfunctions", name);
    Cell names(static_cast<octave_idx_type>(library.functions.size()), 1);
    octave_idx_type row = 0;
    for (const auto& [function, prototype] : library.functions)
        names(row++) = full ? prototype.declaration : function;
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
    // For tests: matrices alive in the host runtime, and the size from which
    // MAT-files are written in the 7.3 format.
    if (command == "live") return ovl(static_cast<double>(runtime.handle ? runtime.liveMatrices() : 0));
    if (command == "mat73threshold" && given == 2 && runtime.handle) {
        runtime.setMat73Threshold(static_cast<std::uint64_t>(args(1).xdouble_value("threshold must be a number")));
        return ovl();
    }
    if (given < 2) print_usage();
    std::string name = argument(1);
    if (command == "load" && given == 5) {
        // The host runtime keeps pointers into this file: it must never be cleared.
        interpreter.mlock();
        loadLibrary(name, argument(2), argument(3), argument(4));
        return ovl();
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
