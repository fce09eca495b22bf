// Why a read could not be done, as the reading code finds it: a status of
// the core's contract (include/recread.h) with its detail. Plain data, so that
// every layer can pass it on; the layer that knows the paths adds them, and
// each host turns it into its own message.
#ifndef CORE_READ_FAILURE_H
#define CORE_READ_FAILURE_H

#include <recread.h>

struct ReadFailure {
    int status = RECREAD_OK;      // recread_status
    int systemError = 0;          // errno of the failed system call, 0 when none
    int file = RECREAD_FILE_NONE; // recread_file_role
    int channel = 0;              // counted from 1; 0 when none
    long long value = 0;          // width code, descriptors announced, bytes asked for
    const char* key = nullptr;    // a header key (static text)
    const char* what = nullptr;   // what memory was for (static text)

    bool failed() const noexcept { return status != RECREAD_OK; }
};

// bytes of memory for what that could not be had: refused by the host's
// allocation hook, or not to be had at all.
inline ReadFailure memoryFailure(bool refused, unsigned long long bytes, const char* what) noexcept {
    ReadFailure failure;
    failure.status = refused ? RECREAD_E_REFUSED : RECREAD_E_NO_MEMORY;
    failure.value = static_cast<long long>(bytes > 0x7FFFFFFFFFFFFFFFull ? 0x7FFFFFFFFFFFFFFFull : bytes);
    failure.what = what;
    return failure;
}

// A file of the recording (role: its recread_file_role) that cannot be
// opened or read.
inline ReadFailure fileFailure(int status, int role, int systemError) noexcept {
    ReadFailure failure;
    failure.status = status;
    failure.file = role;
    failure.systemError = systemError;
    return failure;
}

#endif
