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
// The runtime's optional count of large blocks (runtime/large_buffer.h):
// change is +1 for a block mapped, -1 for one released. Safe from any thread.
HOST_API_VISIBLE void hostCountsMappings(int change);
// The readers' optional count of the threads that ran a parallel step
// (runtime/worker_threads.h); see workerThreadsOfLastCall.
HOST_API_VISIBLE void hostCountsWorkerThreads(unsigned threads);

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
// failOnce: the operation succeeds `successes` more times, fails once, and
// succeeds again after that (a single refused allocation among granted ones).
enum class Fault { createMatrix, putVariable, closeFile, interruptPrint, allocateMemory };
inline constexpr int faultKinds = 5;
HOST_API_VISIBLE void failAfter(Fault fault, int successes);
HOST_API_VISIBLE void failOnce(Fault fault, int successes);
HOST_API_VISIBLE void clearFaults();

// Fault injection at the system-call boundary of a save (standalone/file_calls.h):
// the save's calls of one kind succeed `successes` more times, then the next
// fails once with errno `error` (beforeFileCall: is preceded by damage(its
// descriptor, or -1), as when a device loses writes), then they work again.
// The save's calls, in order: getrlimit and fstatvfs (the checks before
// writing; a failure of either means no limit seen), fallocate (the
// reservation; EOPNOTSUPP means none), while a compressed variable is
// written pwrite, sync_file_range (a hint; its failure is ignored) and pread
// (each piece read back), at close for a compressed 7.3 file fstat,
// fallocate and ftruncate (the unused reservation given back; their failure
// is ignored), then fstat and pread (the checks of the finished file: its
// size, then a Level 5 file's stored bytes read back against the checksums
// kept while writing), fsync of the file, close of the file, rename over the
// target, open of the folder, fsync and close of the folder. Cleared by
// clearFaults.
enum class FileCall {
    getrlimit,
    fstatvfs,
    fallocate,
    fstat,
    pread,
    fsync,
    close,
    rename,
    open,
    pwrite,
    ftruncate,
    sync_file_range
};
HOST_API_VISIBLE void failFileCall(FileCall call, int error, int successes = 0);
HOST_API_VISIBLE void beforeFileCall(FileCall call, void (*damage)(int descriptor), int successes = 0);

// Reader allocations asked for since the last clearFaults (refused ones included).
HOST_API_VISIBLE std::size_t allocationRequests();

// The threads, the calling one among them, that ran the widest parallel step
// of a reader in the latest host call (from its start on): 1 when all its
// work stayed on the calling thread, 0 when it had no parallel step.
HOST_API_VISIBLE unsigned workerThreadsOfLastCall();

// Matrices alive now (created and not destroyed), for leak checks.
HOST_API_VISIBLE std::size_t liveMatrices();
// Large blocks (a reader's working memory, a matrix's storage) mapped and not
// yet released, for leak checks: a sanitizer's leak checker does not see them.
HOST_API_VISIBLE std::size_t liveMappings();

// Data size from which matPutVariable writes the HDF5-based 7.3 format
// (default 2 GiB: matio's Level 5 writer cannot store such a variable).
HOST_API_VISIBLE void setMat73Threshold(std::uint64_t bytes);

// Whether matPutVariable stores variables compressed (default off): Level 5
// ones zlib-compressed, 7.3 ones in deflate-compressed chunks.
HOST_API_VISIBLE void setMatCompression(bool compressed);

// For benchmarks: whether a Level 5 file is read back at close against the
// CRC-32 of what was written (default on; off, an uncompressed save keeps
// no CRC-32 either), to show what the check costs.
HOST_API_VISIBLE void setReadBackCheck(bool enabled);

}  // namespace standalone

#endif
