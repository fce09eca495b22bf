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
#include <vector>

#include "../host_boundary/host_api.h"
// The file writer's part of the stand-in, for its users: the fault seam of a
// save's system calls (failFileCall, beforeFileCall), the temporary files of
// saves, and what a failed save tells its caller (saveFailures).
#include "../file_writer/file_call_faults.h"
#include "../file_writer/save_failure.h"
#include "../file_writer/temporary_files_api.h"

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
// console text is appended to it instead (nullptr stops capturing); with a
// writer set (and no capture), each text is handed to it as it is printed
// (nullptr: the stream again).
HOST_API_VISIBLE void setConsole(std::FILE* stream);
HOST_API_VISIBLE void captureConsole(std::string* sink);
using ConsoleWriter = void (*)(const char* text, std::size_t length);
HOST_API_VISIBLE void setConsoleWriter(ConsoleWriter writer);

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

// Reader allocations asked for since the last clearFaults (refused ones included).
HOST_API_VISIBLE std::size_t allocationRequests();

// A MAT-file 7.3 (HDF5) of one rows x columns double matrix, written piece
// by piece, for results larger than the memory at hand: window after window
// of rows (all columns of each), or column after column, never the whole
// matrix at once (mat_encoders/streamed_mat73.cpp). The file keeps every
// promise of matPutVariable's saves (temporary name, space reserved, limits
// checked before writing, the finished file reopened and checked, fsync,
// rename, folder flushed, the old file untouched on failure) and reads as
// matio's own 7.3 save of the same matrix does. The variable is stored in
// chunks of chunkRows rows of one column, so that a window of rows or a run
// of columns is read from its own chunks only.
// A failure prints "MAT-file: cannot write NAME: REASON" and returns 1;
// every later call on the file returns 1 too, until matCloseStreamed
// removes it.
struct StreamedMatFile;
// chunkRows from 1 to rows; rows and columns at least 1. compressed: the
// chunks deflated on every core (as matPutVariable's compressed 7.3
// variables), each read back and checked as it is written. Null on failure.
HOST_API_VISIBLE StreamedMatFile* matOpenStreamed(const char* fileName, const char* variable, std::uint64_t rows,
                                                  std::uint64_t columns, std::uint64_t chunkRows,
                                                  bool compressed = false);
// Rows first .. first + count - 1 of every column, column c at data + c *
// stride. first must start a chunk, and count be whole chunks unless the
// window ends the matrix.
HOST_API_VISIBLE int matWriteRows(StreamedMatFile* file, std::uint64_t first, std::uint64_t count, const double* data,
                                  std::size_t stride);
// The whole column (rows values).
HOST_API_VISIBLE int matWriteColumn(StreamedMatFile* file, std::uint64_t column, const double* values);
// Bytes of the matrix written so far.
HOST_API_VISIBLE std::uint64_t matStreamedBytes(const StreamedMatFile* file);
// Finishes the file once every row of every column is written, checks it and
// renames it over the target (0); after a failure, or with parts unwritten,
// removes it (1). Releases file either way.
HOST_API_VISIBLE int matCloseStreamed(StreamedMatFile* file);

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
