// The contract's version and the texts of its status codes.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <recread.h>

#include "runtime/machine_resources.h"

namespace {

// The result is a literal and never null, so recread_describe_error can pass it straight to %s; a
// role without a case of its own still reads as "the file".
const char* roleName(int file) noexcept {
    switch (file) {
        case RECREAD_FILE_RECORDING: return "the recording";
        case RECREAD_FILE_HEADER: return "the header file";
        case RECREAD_FILE_DATA: return "the data file";
        default: return "the file";
    }
}

}  // namespace

extern "C" {

RECREAD_API const char* recread_version(void) { return RECREAD_VERSION; }

RECREAD_API uint64_t recread_available_memory(void) { return availableMemoryBytes(); }

// Takes a plain int, so any number is accepted and an unlisted one gives "unknown status" instead
// of null. recread_describe_error builds its messages from these texts, so rewording one here
// changes the longer message too.
RECREAD_API const char* recread_strerror(int status) {
    switch (status) {
        case RECREAD_OK: return "no error";
        case RECREAD_E_OPEN: return "cannot open the file";
        case RECREAD_E_NOT_REGULAR: return "not a regular file";
        case RECREAD_E_READ: return "cannot read the file";
        case RECREAD_E_HEADER_TRUNCATED: return "recording header is truncated";
        case RECREAD_E_TABLE_TRUNCATED: return "channel table is truncated";
        case RECREAD_E_WIDTH_CODE: return "unsupported width code";
        case RECREAD_E_SCAN_DIVIDER: return "scan divider is 0";
        case RECREAD_E_BLOCK_UNREADABLE: return "data block could not be read";
        case RECREAD_E_CHANGED: return "the file changed since it was opened";
        case RECREAD_E_NO_DATA_FILE: return "the header names no data file";
        case RECREAD_E_SAMPLING_INTERVAL: return "the header has no valid sampling interval";
        case RECREAD_E_DATA_POINTS: return "the header has no valid number of data points";
        case RECREAD_E_NUMBER_OF_CHANNELS: return "the header has no valid number of channels";
        case RECREAD_E_NO_MEMORY: return "not enough memory";
        case RECREAD_E_REFUSED: return "memory refused by the host";
        case RECREAD_E_ARGUMENT: return "invalid argument";
        case RECREAD_E_WRONG_KIND: return "not a recording of this kind";
        case RECREAD_E_CANCELLED: return "cancelled";
        default: return "unknown status";
    }
}

// Follows snprintf: the return value is the length of the whole message without its NUL, even when
// the buffer cut it short. A caller can therefore ask with size 0, allocate the result plus 1, and
// call again. For a cancelled read, size 4 stores "can" and returns 9.
RECREAD_API size_t recread_describe_error(const recread_error* error, char* buffer, size_t size) {
    char empty[1];
    // Either condition replaces both values, so a null buffer with a nonzero size is not written
    // through; the one-byte array takes just the NUL while snprintf still measures the text.
    if (buffer == nullptr || size == 0) {
        buffer = empty;
        size = 1;
    }
    if (error == nullptr) return static_cast<size_t>(std::snprintf(buffer, size, "%s", recread_strerror(RECREAD_OK)));
    const char* text = recread_strerror(error->status);
    const char* path = error->path != nullptr ? error->path : "";
    // An errno of 0 means no system call failed; reason then stays null and the messages below
    // leave out the colon and the system's text.
    const char* reason = error->system_error != 0 ? std::strerror(error->system_error) : nullptr;
    int length = 0;
    switch (error->status) {
        case RECREAD_E_OPEN:
        case RECREAD_E_NOT_REGULAR:
        case RECREAD_E_READ: {
            const char* verb = error->status == RECREAD_E_READ ? "cannot read" : "cannot open";
            // A folder carries EISDIR, and the system's own text says more than "not a regular
            // file"; a FIFO, device or socket has errno 0 and gets the status text instead.
            const char* why = error->status == RECREAD_E_NOT_REGULAR ? (error->system_error == EISDIR ? reason : text)
                                                                     : reason;
            // With ENOENT, the data file's role and path a.dat this gives "cannot open the data
            // file a.dat: " followed by the system's text; without a reason the message ends after
            // the path.
            length = std::snprintf(buffer, size, "%s %s %s%s%s", verb, roleName(error->file), path,
                                   why != nullptr ? ": " : "", why != nullptr ? why : "");
            break;
        }
        case RECREAD_E_TABLE_TRUNCATED:
            length = std::snprintf(buffer, size, "%s: expected %lld descriptors", text, error->value);
            break;
        case RECREAD_E_WIDTH_CODE:
            length = std::snprintf(buffer, size, "channel %d: %s %lld", error->channel, text, error->value);
            break;
        case RECREAD_E_SCAN_DIVIDER:
            length = std::snprintf(buffer, size, "channel %d: %s", error->channel, text);
            break;
        case RECREAD_E_BLOCK_UNREADABLE:
            length = std::snprintf(buffer, size, "channel %d: %s%s%s", error->channel, text, reason != nullptr ? ": " : "",
                                   reason != nullptr ? reason : "");
            break;
        case RECREAD_E_CHANGED:
            length = std::snprintf(buffer, size, "channel %d: its samples are gone: %s (%lld bytes now)",
                                   error->channel, text, error->value);
            break;
        case RECREAD_E_NO_DATA_FILE:
        case RECREAD_E_SAMPLING_INTERVAL:
        case RECREAD_E_DATA_POINTS:
        case RECREAD_E_NUMBER_OF_CHANNELS:
            // The path and its colon appear only when a path is known, and "?" stands in for a
            // null key, as %s must not be given null.
            length = std::snprintf(buffer, size, "%s%s%s (key %s)", path, *path != '\0' ? ": " : "", text,
                                   error->key != nullptr ? error->key : "?");
            break;
        case RECREAD_E_NO_MEMORY:
        case RECREAD_E_REFUSED:
            // For 4096 bytes and no purpose given: "not enough memory: no room for the read (4096
            // bytes)".
            length = std::snprintf(buffer, size, "%s: no room for %s (%lld bytes)", text,
                                   error->what != nullptr ? error->what : "the read", error->value);
            break;
        // Statuses with no detail to add, among them RECREAD_OK, a cancelled read and codes
        // unknown here.
        default: length = std::snprintf(buffer, size, "%s", text); break;
    }
    // A negative result means that formatting failed; cast to size_t it would look like an
    // enormous length.
    return length < 0 ? 0 : static_cast<size_t>(length);
}

}  // extern "C"
