// The record of a failed save, for its caller.
#ifndef FILE_WRITER_SAVE_FAILURE_H
#define FILE_WRITER_SAVE_FAILURE_H

#include <string>
#include <vector>

#include "file_writer_api.h"

namespace standalone {

// What a failed save tells its caller as data, beside its console line
// "MAT-file: cannot write NAME: REASON" (matPutVariable, matClose, the
// streamed 7.3 file): the step that failed (open: the target refused or no
// temporary file made; write: the variable or the file not stored whole,
// or the finished file not as written; commit: its flush, rename or
// folder), the system's error (0 for a reason of the writer's own) and the
// file as the save named it. A caller tells a full disk by the error, never
// by the line's words.
enum class SaveStep { open, write, commit };
struct SaveFailure {
    SaveStep step = SaveStep::write;
    int error = 0;
    std::string path;    // NAME
    std::string reason;  // REASON
};
// The failures of saves on this thread since clearSaveFailures (or its
// start), in order; a save reports one at most.
FILE_WRITER_API std::vector<SaveFailure> saveFailures();
FILE_WRITER_API void clearSaveFailures();
// The console line a save printed for failure, without its newline.
FILE_WRITER_API std::string saveFailureLine(const SaveFailure& failure);

}  // namespace standalone

#endif
