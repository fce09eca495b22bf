// The stand-in host runtime, reached through its C entry point
// (libcallentry.so beside the readers). It is loaded once, with
// RTLD_DEEPBIND, before any reader, so that the readers' mx*, mex* and mat*
// calls bind to it and not to Octave's own MEX functions; its matrices are
// Octave arrays and its console is Octave's.
#ifndef OCTAVE_HOST_RUNTIME_H
#define OCTAVE_HOST_RUNTIME_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "octave_arrays.h"
#include "standalone/call_argument.h"

// The stand-in's matrices, opaque here.
struct HostMatrix;


inline constexpr int callCompleted = 0;
inline constexpr int callFailed = 1;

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

// The runtime loaded so far (handle null before the first library).
const HostRuntime& hostRuntime();

// Loads the runtime from folder ("" for the system's loader) unless it is
// loaded already; an Octave error loadlibrary:hostRuntime when it cannot be.
void loadHostRuntime(const std::string& folder);

#endif
