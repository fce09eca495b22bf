// A plain MEX gateway to the unchanged readers: Octave's own MEX layer is the
// host, so the readers' matrix, console and error calls reach Octave.
//
//   result = recread_mex(library, function, signature, args...)
//     loads library (a path) and calls function, whose parameters signature
//     lists ('s' string, 'i' int32); a null result gives [].
//   files = recread_mex('bindings', library, names)
//     for each host function in the cell names, the file that defines the
//     function the library is bound to.
#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bound_symbols.h"
#include "mex.h"

namespace {

std::string text(const mxArray* value, const char* what) {
    if (!mxIsChar(value)) mexErrMsgIdAndTxt("recread_mex:usage", "%s must be a string", what);
    char* copy = mxArrayToString(value);
    std::string result = copy;
    mxFree(copy);
    return result;
}

void* open(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) mexErrMsgIdAndTxt("recread_mex:load", "cannot load %s: %s", path.c_str(), dlerror());
    return handle;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    if (nrhs < 3) mexErrMsgIdAndTxt("recread_mex:usage", "recread_mex(library, function, signature, args...)");
    std::string first = text(prhs[0], "the library");
    if (first == "bindings") {
        void* handle = open(text(prhs[1], "the library"));
        mwSize count = mxGetNumberOfElements(prhs[2]);
        plhs[0] = mxCreateCellMatrix(count, 1);
        for (mwSize i = 0; i < count; ++i) {
            std::string name = text(mxGetCell(prhs[2], i), "a function name");
            Dl_info info{};
            void* bound = boundSymbolAddress(handle, name.c_str());
            const char* file = bound != nullptr && dladdr(bound, &info) != 0 ? info.dli_fname : "";
            mxSetCell(plhs[0], i, mxCreateString(file));
        }
        return;
    }
    void* handle = open(first);
    std::string function = text(prhs[1], "the function");
    std::string signature = text(prhs[2], "the signature");
    if (static_cast<int>(signature.size()) != nrhs - 3)
        mexErrMsgIdAndTxt("recread_mex:usage", "the signature does not match the arguments");
    void* address = dlsym(handle, function.c_str());
    if (address == nullptr) mexErrMsgIdAndTxt("recread_mex:usage", "no function %s", function.c_str());
    std::vector<std::string> texts(signature.size());
    std::vector<const char*> strings(signature.size(), nullptr);
    std::vector<std::int32_t> integers(signature.size(), 0);
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const mxArray* value = prhs[i + 3];
        if (signature[i] == 's') {
            if (!mxIsEmpty(value) || mxIsChar(value)) {
                texts[i] = text(value, "a string argument");
                strings[i] = texts[i].c_str();
            }
        } else {
            integers[i] = static_cast<std::int32_t>(mxGetScalar(value));
        }
    }
    mxArray* result = nullptr;
    if (signature == "s") {
        result = reinterpret_cast<mxArray* (*)(const char*)>(address)(strings[0]);
    } else if (signature == "ss") {
        result = reinterpret_cast<mxArray* (*)(const char*, const char*)>(address)(strings[0], strings[1]);
    } else if (signature == "sss") {
        result = reinterpret_cast<mxArray* (*)(const char*, const char*, const char*)>(address)(
            strings[0], strings[1], strings[2]);
    } else if (signature == "sii") {
        result = reinterpret_cast<mxArray* (*)(const char*, std::int32_t, std::int32_t)>(address)(
            strings[0], integers[1], integers[2]);
    } else {
        mexErrMsgIdAndTxt("recread_mex:usage", "unsupported signature %s", signature.c_str());
    }
    plhs[0] = result != nullptr ? result : mxCreateDoubleMatrix(0, 0, mxREAL);
}
