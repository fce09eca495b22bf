// The one writer of every file the project writes (MAT-files, CSV, the
// Python package's images): a file is complete or absent, and the file it
// replaces stays byte for byte until the new one is complete and on disk.
//
// - The file replaced is the end of name's symbolic links (the links stay);
//   it need not exist, but must be a regular file if it does, and one that a
//   plain write (the shell's ">") could overwrite: a file the caller may not
//   write (its mode, its owner in a sticky folder, an ACL, a read-only
//   mount) is refused with the system's reason before anything is made;
//   root may replace what the kernel lets root write. In a sticky folder
//   anyone may write (/tmp), a link (to the file, or to a folder on the
//   way to it) or an existing file owned by neither
//   the caller nor the folder's owner is refused with EACCES, root
//   included, as the kernel refuses following such a link or opening such
//   a file for writing (fs.protected_symlinks, fs.protected_regular),
//   whatever those settings are.
// - The new file is written in the target's folder as an unnamed file
//   (O_TMPFILE), where the file system and the system allow, so that a
//   writer stopped or killed at any moment before its commit leaves no file
//   and no reserved space; libraries that write by name reach it as
//   /proc/self/fd/N (temporary()). Once complete it is linked in as a
//   temporary file beside the target for the rename. Where an unnamed file
//   cannot be made, and for HDF5's files (nameTemporary), it is written
//   under that temporary name from the start.
//   The temporary name is .NAME.tmp-XXXXXX (NAME the target's name, cut to
//   its first 238 bytes at the start of a character, so that the temporary
//   file's lock file, .NAME.tmp-XXXXXX.lock, still fits a file system's 255
//   bytes); a named temporary file is locked as its writer's while the
//   writer lives, removed on the signals that end a process, and swept up
//   after a writer that was killed outright (temporary_files.cpp).
// - A file written through write() is read back before its commit: its
//   size and the CRC-32 of its bytes must be those written.
// - Every write, the fsync of the file, its permission bits (those of the
//   file replaced, else those of a new file), the link of an unnamed file,
//   its close, the rename over the target and the fsync of the folder are
//   checked; a failure keeps the
//   system's error (errno) and removes the temporary file.
// - Writes stop at the process's file-size limit with EFBIG, rather than
//   meet SIGXFSZ.
// The system calls go through file_calls.h, so that tests can fail each.
//
// Others that deal with a writer's files ask it: temporaryFileOf (the
// temporary file this process writes for a target, and its size),
// isTemporaryFileOf (whether a file in the target's folder is one of its
// temporary or lock files), removeAbandonedTemporariesOf (the clean-up after
// a writer that died), makeFolders (the folders of a target, with the real
// cause of a failure).
#ifndef FILE_WRITER_ATOMIC_FILE_H
#define FILE_WRITER_ATOMIC_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_writer/file_writer_api.h"

namespace standalone {

class FILE_WRITER_API AtomicFile {
public:
    AtomicFile() = default;
    // A file not committed is discarded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Finds the target of name and makes the temporary file; false, with
    // the failure set, when the target may not be replaced or the
    // temporary file cannot be made.
    bool open(const std::string& name);
    // Gives an unnamed temporary file its temporary name now, for a library
    // that cannot write an unnamed one (HDF5 resolves the name it is given
    // and refuses /proc/self/fd/N); true at once for a named one. False
    // with the failure set (the temporary file removed).
    bool nameTemporary();
    // Appends bytes to the temporary file (writes that stop short are
    // continued); false with the failure set.
    bool write(const void* data, std::size_t bytes);
    // The finished file onto disk and in place: what write() wrote read
    // back (the file's size, and the CRC-32 of its bytes: "the file does not
    // read back as written"), fsync, permission bits,
    // an unnamed file's temporary name (linkat), close, rename over the
    // target, folder flushed. False with the failure
    // set when a step fails; the temporary file is removed unless the
    // rename was done already (then replaced() is true: only the folder's
    // flush failed).
    bool commit();
    // Closes and removes the temporary file.
    void discard();
    // Records a failure the caller found itself (a library that wrote the
    // file by its name, a check of the finished file), for failure().
    void fail(int error, const char* reason = nullptr);

    const std::string& name() const { return name_; }            // as given
    const std::string& target() const { return target_; }        // the file replaced
    // The path that reaches the file being written: its temporary name, or
    // /proc/self/fd/N while it is unnamed; empty when none.
    const std::string& temporary() const { return temporary_; }
    bool unnamed() const { return unnamed_; }
    int descriptor() const { return descriptor_; }               // the temporary file's, or -1
    bool replaced() const { return replaced_; }
    std::uint64_t bytesWritten() const { return written_; }      // by write()
    // The failure: the system's error (0 for a reason of the writer's own,
    // such as "not a regular file"), and its text; once replaced(), "the
    // file was replaced but may not be on disk (flushing its folder: ERROR)".
    int error() const { return error_; }
    std::string failure() const;

private:
    bool refuse(int error, const char* reason = nullptr);
    // Keeps the CRC-32 of bytes that write() wrote.
    void noteWritten(const void* data, std::size_t bytes);
    // The file's size and the CRC-32 of its bytes, read back, against what
    // write() wrote; false with the failure set (the file removed).
    bool readsBackAsWritten();
    // Whether the commit condition (setCommitCondition) lets the rename go ahead.
    static bool mayRename();
    // Sweeps the target's folder again when making the temporary file found
    // a living writer's lock (it may have been a writer killed outright that
    // the kernel was still ending).
    void sweepIfAsked();

    std::string name_;
    std::string target_;
    std::string temporary_;
    int descriptor_ = -1;
    mode_t mode_ = 0;
#ifndef _WIN32  // files on Windows have no owners of this kind (atomic_file_windows.cpp)
    // The owner of the file replaced, kept where the writer may (as root).
    uid_t owner_ = static_cast<uid_t>(-1);
    gid_t group_ = static_cast<gid_t>(-1);
#endif
    std::uint64_t written_ = 0;
    std::uint32_t crc_ = 0;        // of the bytes write() wrote
    bool writtenThrough_ = false;  // write() was used
    bool sweepAgain_ = false;      // at the end of the save
    std::uint64_t sizeLimit_ = UINT64_MAX;
    bool limitKnown_ = false;
    bool replaced_ = false;
    bool unnamed_ = false;  // written as an unnamed file, not yet linked in
    int error_ = 0;
    const char* reason_ = nullptr;
};

// The temporary file this process is writing now for the file that writing
// name replaces (its name, or /proc/self/fd/N while it is unnamed), with
// its size in bytes; false when there is none.
FILE_WRITER_API bool temporaryFileOf(const std::string& name, std::string& temporary, std::uint64_t& bytes);

// Whether entry, a name in the folder of the file that writing name
// replaces, is one of the writer's temporary files or lock files for it.
FILE_WRITER_API bool isTemporaryFileOf(const std::string& name, const std::string& entry);

// Removes the temporary files that no living writer holds from the folder
// of the file that writing name replaces (never one of a live writer, in
// this process or another); how many.
FILE_WRITER_API std::size_t removeAbandonedTemporariesOf(const std::string& name);

// A check made just before each commit's rename, for the whole process
// (null, the default: none). When it returns false the commit fails with
// ECANCELED, the temporary file is removed and the target stays as it was:
// recread convert's workers commit nothing once their run has gone.
FILE_WRITER_API void setCommitCondition(bool (*condition)());

// Makes folder and every missing folder above it (mode 0777 less the
// umask); false with errno the cause (EACCES where one may not be made,
// ENOTDIR where a part is a file).
FILE_WRITER_API bool makeFolders(const std::string& folder);

}  // namespace standalone

#endif
