// The stand-in for the numerical host's runtime (libmx, libmex, libmat), for
// programs that load the readers outside the numerical environment: the
// command-line host and the tests. It implements the operations of
// host_boundary/host_api.h and adds what a host program itself needs.
#ifndef STANDALONE_STANDALONE_HOST_H
#define STANDALONE_STANDALONE_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../host_boundary/host_api.h"

extern "C" {
// The readers' optional allocation hook (runtime/reader_memory.h): true when
// Fault::allocateMemory is due. Safe from any thread.
HOST_API_VISIBLE bool hostRefusesAllocation(std::size_t bytes);

// libmx: shape of a matrix and its release by the host.
HOST_API_VISIBLE std::size_t mxGetM(const mxArray* matrix);
HOST_API_VISIBLE std::size_t mxGetN(const mxArray* matrix);
HOST_API_VISIBLE void mxDestroyArray(mxArray* matrix);
}

namespace standalone {

// How mexErrMsgTxt ends a call: by throwing HostError through the library's
// frames, or by a longjmp back to invoke(). A library must cope with both.
enum class ErrorMode { exception, jump };

// What mexErrMsgTxt throws in ErrorMode::exception. Deliberately not derived
// from std::exception: a library that catches standard exceptions must not
// swallow the host's error.
struct HostError {
    std::string message;
};

struct CallOutcome {
    bool failed = false;   // the call ended with mexErrMsgTxt
    std::string message;   // its message, exactly as raised
};

// Runs call(context) as one host call. When it ends with a fatal error, every
// matrix created during the call is freed (as a real host does) and the
// message is returned. Matrices of a call that completes belong to the caller.
HOST_API_VISIBLE CallOutcome invoke(void (*call)(void*), void* context);

template <class F>
CallOutcome invoke(F& callable) {
    return invoke([](void* c) { (*static_cast<F*>(c))(); }, &callable);
}

HOST_API_VISIBLE void setErrorMode(ErrorMode mode);

// Console of mexPrintf: standard output by default. With a capture string set,
// console text is appended to it instead (nullptr stops capturing).
HOST_API_VISIBLE void setConsole(std::FILE* stream);
HOST_API_VISIBLE void captureConsole(std::string* sink);

// Fault injection for tests: the operation succeeds `successes` more times,
// then fails once and every time after, until cleared. A failing
// createMatrix returns null, putVariable and closeFile return 1, and
// interruptPrint makes mexPrintf raise the host error "Interrupted.\n" (as a
// host does when the user interrupts a call), which a library must let pass.
// An injected save failure prints nothing; a real one prints the console line
// "MAT-file: cannot write NAME: REASON" before the call reports it.
// allocateMemory refuses a reader's own allocations (working memory, read
// blocks, token buffers, channel lists; runtime/reader_memory.h), counted over
// every thread of the call, as if the memory had run out.
enum class Fault { createMatrix, putVariable, closeFile, interruptPrint, allocateMemory };
inline constexpr int faultKinds = 5;
HOST_API_VISIBLE void failAfter(Fault fault, int successes);
HOST_API_VISIBLE void clearFaults();

// Reader allocations asked for since the last clearFaults (refused ones included).
HOST_API_VISIBLE std::size_t allocationRequests();

// Matrices alive now (created and not destroyed), for leak checks.
HOST_API_VISIBLE std::size_t liveMatrices();

// Data size from which matPutVariable writes the HDF5-based 7.3 format
// (default 2 GiB: matio's Level 5 writer cannot store such a variable).
HOST_API_VISIBLE void setMat73Threshold(std::uint64_t bytes);

// Whether matPutVariable stores variables compressed (default off): Level 5
// ones zlib-compressed, 7.3 ones in deflate-compressed chunks.
HOST_API_VISIBLE void setMatCompression(bool compressed);

}  // namespace standalone

#endif
