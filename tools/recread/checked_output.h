// recread's own output, every write checked: standard output, which ends the
// program with a message on a write error (or quietly on a closed pipe), and
// files written completely or not at all by the stand-in's one writer of
// files (file_writer/atomic_file.h).
#ifndef TOOLS_CHECKED_OUTPUT_H
#define TOOLS_CHECKED_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_writer/atomic_file.h"

// Bytes collected in a buffer and written to a descriptor in big blocks.
class BlockWriter {
public:
    explicit BlockWriter(int descriptor) : descriptor_(descriptor) {}
    // Writing through the one writer of files.
    explicit BlockWriter(standalone::AtomicFile& file) : file_(&file) {}
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    void write(std::string_view bytes);
    std::string& buffer() { return buffer_; }  // for formatting in place; written when large
    // Writes out what is buffered when it is large; false once a write failed.
    bool writeIfLarge();
    // Writes out everything buffered; false once a write failed.
    bool flush();
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }
    // Bytes written to the descriptor so far.
    std::uint64_t bytesWritten() const { return bytesWritten_; }

private:
    int descriptor_ = -1;
    standalone::AtomicFile* file_ = nullptr;
    int error_ = 0;
    std::uint64_t bytesWritten_ = 0;
    std::string buffer_;
};

// Standard output. A failed write ends recread: a closed pipe quietly, as
// other command-line tools end (killed by SIGPIPE), anything else with
// "recread: cannot write standard output: REASON" and status 1.
BlockWriter& standardOutput();
void flushStandardOutput();
[[noreturn]] void failStandardOutput(int error);
// Called before recread ends on a failed write of standard output (convert
// stops its workers there).
void setOutputFailureHandler(void (*handler)());

// Writes text to standard error straight away (console lines, progress);
// a failed write is dropped, as there is nowhere left to say anything.
void writeStandardError(const std::string& text);

// printf into standard output's buffer. On Windows the formats are MinGW's
// own printf's (%zu and %lld among them), not those of the system's C runtime.
#ifdef __MINGW_PRINTF_FORMAT
__attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2))) void outf(const char* format, ...);
#else
__attribute__((format(printf, 1, 2))) void outf(const char* format, ...);
#endif

// A file of recread's output, written by the one writer of files
// (file_writer/atomic_file.h: a temporary file beside the target, flushed and
// renamed over it; a target a plain write could not overwrite is refused)
// through a BlockWriter. Destroying it uncommitted removes the temporary file.
class OutputFile {
public:
    explicit OutputFile(std::string path) : path_(std::move(path)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file; false with failure() set when it cannot.
    bool open() { return file_.open(path_); }
    BlockWriter& writer() { return writer_; }
    // Flushes the writer and commits the file; false with failure() set.
    bool commit() { return writer_.flush() && file_.commit(); }
    // Why the file could not be written (the system's reason, or the writer's own).
    std::string failure() const { return file_.failure(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    standalone::AtomicFile file_;
    BlockWriter writer_{file_};
};

// The message recread prints for a file it cannot write.
std::string cannotWrite(const std::string& path, int error);
std::string cannotWrite(const std::string& path, const std::string& reason);

#endif
