// Why a MAT-file writer did not store a variable.
#ifndef FILE_WRITER_WRITE_FAILURE_H
#define FILE_WRITER_WRITE_FAILURE_H

namespace standalone::internal {

// The system's error, or a reason of the writer's own (then error is 0).
struct WriteFailure {
    int error = 0;
    const char* reason = nullptr;
};

}  // namespace standalone::internal

#endif
