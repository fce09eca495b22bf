/*
 * Asks the reading core, after a reader's call has gone wrong, what is the matter with the file.
 * readFailureAccount opens the path again as the given reader would and hands the core's error
 * record to accountOf. That looks first for a file of another kind, and otherwise pairs
 * identifierOf's identifier with a text naming the file.
 */
#include "read_failure.h"

#include <cerrno>

#include <recread.h>

#include "tools/file_kind_text.h"
#include "tools/core_handles.h"
#include "tools/recread/failure_text.h"
#include "tools/terminal_text.h"

namespace {

// The readers as Octave reaches them.
constexpr KindReaders octaveReaders{"the binary reader (libbinrec, binrec.h)", "the text reader (libtxtrec, txtrec.h)"};

// The system's error number refines only RECREAD_E_OPEN; a status without a case of its own counts
// as damage.
const char* identifierOf(const recread_error& error) {
    switch (error.status) {
        case RECREAD_E_OPEN:
            if (error.system_error == ENOENT || error.system_error == ENOTDIR) return "recread:fileNotFound";
            if (error.system_error == EACCES || error.system_error == EPERM) return "recread:permissionDenied";
            return "recread:cannotOpen";
        case RECREAD_E_NOT_REGULAR:
            return "recread:notARegularFile";
        case RECREAD_E_READ:
            return "recread:readFailed";
        case RECREAD_E_NO_MEMORY:
        case RECREAD_E_REFUSED:
            return "recread:noMemory";
        default:
            return "recread:damaged";
    }
}

ReadFailureAccount accountOf(const std::string& path, TriedReader tried, const recread_error& error) {
    if (std::optional<std::string> kind = otherKindText(path, tried, error.status, octaveReaders))
        return {"recread:wrongKind", *kind};
    // The path goes in front only where failureText does not name the file already.
    std::string text = failureNamesItsFile(error) ? failureText(error)
                       : isContentFailure(tried, error.status) && tried == TriedReader::binary
                             ? pathText(path) + ": damaged binary recording"
                             : pathText(path) + ": " + failureText(error);
    return {identifierOf(error), text};
}

// Stops a scan at its first piece: the data file opened and reads.
int stopAtOnce(void*, std::uint64_t, std::uint64_t) { return 1; }

}  // namespace

std::optional<ReadFailureAccount> readFailureAccount(ReaderKind reader, const std::string& path) {
    if (reader == ReaderKind::binaryRecordings) {
        BinaryHandle binary;
        const int status = recread_binary_open(path.c_str(), &binary.handle);
        // A failed open can still leave a handle, which holds the error record; without one there
        // is nothing to tell.
        if (status == RECREAD_OK || binary.handle == nullptr) return std::nullopt;
        return accountOf(path, TriedReader::binary, *recread_binary_error(binary.handle));
    }
    TextHandle text;
    int status = recread_text_open(path.c_str(), &text.handle);
    if (text.handle == nullptr) return std::nullopt;
    if (status == RECREAD_OK) {
        // Must be set before the scan, which would otherwise read on past the first piece.
        recread_text_set_progress(text.handle, stopAtOnce, nullptr);
        status = recread_text_scan(text.handle, nullptr, nullptr);
        // Only a data file that cannot be opened or read is told here.
        if (status != RECREAD_E_OPEN && status != RECREAD_E_NOT_REGULAR && status != RECREAD_E_READ)
            return std::nullopt;
    }
    // Reached with any status from a failed open, but from the scan only with the three above.
    return accountOf(path, TriedReader::text, *recread_text_error(text.handle));
}
