// The steps every MAT-file save of the stand-in takes around writing its
// file, shared by matPutVariable's saves (mat_file.cpp) and the streamed
// ones (streamed_mat73.cpp): where the file goes (symbolic links followed,
// only a regular file replaced, its permission bits kept), the file written
// unnamed in its folder or under a temporary name beside it (atomic_file.h,
// temporary_files.cpp), the checks before writing (file-size
// limit, free space, the reservation), and the end (fsync, rename, the
// folder flushed; atomic_file.h). Every failure is told on the console as
// "MAT-file: cannot write NAME: REASON".
#ifndef FILE_WRITER_SAVE_STEPS_H
#define FILE_WRITER_SAVE_STEPS_H

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "file_writer/atomic_file.h"
#include "file_writer/write_failure.h"
#include "file_writer/save_failure.h"

namespace standalone::internal {

// Keeps matio's and HDF5's own diagnostics off the console: every failure
// is reported once, with its cause, by the function that finds it.
void quietMatLibraries();

// The console line of a failed save, and the failure kept for its caller
// (standalone::saveFailures): reason with the system's error behind it (0
// for a reason of the writer's own); reportSaveErrno gives the error's text.
void reportSaveFailure(const std::string& name, const char* reason, int error = 0, SaveStep step = SaveStep::write);
void reportSaveErrno(const std::string& name, int error);

// A save's file: the one writer's (atomic_file.h), which finds the file it
// replaces (the end of its symbolic links; it need not exist, but must be a
// regular file a plain write could overwrite if it does) and writes the
// temporary file: unnamed where the system allows, named (and locked) for
// HDF5's files and where it does not.
using SaveTarget = standalone::AtomicFile;

// Opens save for name; false, with the console line, when it cannot.
bool openSaveTarget(const char* name, SaveTarget& save);

// The file-size limit of the process, or UINT64_MAX for none.
std::uint64_t fileSizeLimit();

// Reserves bytes for the temporary file, so that a full disk shows now
// rather than as a silently short write; false with errno set. File systems
// without reservation pass (the finished file is checked anyway).
bool reserveBytes(int descriptor, std::uint64_t bytes);

// False when the file system of descriptor plainly lacks bytes of free
// space (root may use the blocks kept for it).
bool roomFor(int descriptor, std::uint64_t bytes);

// Why a finished file of size bytes, meant to hold at least expected, came
// out short, as far as the system tells afterwards (matio and HDF5 do not
// pass on a failed write's reason): the file-size limit (EFBIG), a full disk
// (ENOSPC), else the system's answer to writing the missing bytes again
// where they belong (a device that fails its writes, a quota); "the file
// was written incompletely" when that write succeeds.
WriteFailure shortFileFailure(int descriptor, std::uint64_t size, std::uint64_t expected);

// The finished temporary file onto disk and in place (AtomicFile::commit).
// False, with the console line and the temporary file removed (unless it
// was renamed already), when any step fails.
bool commitSave(SaveTarget& save);

// Closes and removes the temporary file of a save that failed.
void discardSave(SaveTarget& save);

// Closes every HDF5 file still open on path (HDF5's own ids and those matio
// holds) of a save that failed. After a failed write HDF5 cannot close a
// file (its last flush fails too): it keeps it open and crashes in its
// clean-up when the process exits. The file is given up anyway, so HDF5's
// descriptor of it is first pointed at an anonymous file in memory, where
// the last writes land, and the close frees everything.
void abandonHdf5Files(const std::string& path);

}  // namespace standalone::internal

#endif
