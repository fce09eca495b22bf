// recread's own output, every write checked: standard output, which ends the
// program with a message on a write error (or quietly on a closed pipe), and
// files written completely or not at all (a temporary file beside the target,
// renamed over it once written, flushed and closed).
#ifndef TOOLS_CHECKED_OUTPUT_H
#define TOOLS_CHECKED_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Bytes collected in a buffer and written to a descriptor in big blocks.
class BlockWriter {
public:
    explicit BlockWriter(int descriptor) : descriptor_(descriptor) {}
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
    int descriptor_;
    int error_ = 0;
    std::uint64_t bytesWritten_ = 0;
    std::string buffer_;
};

// Standard output. A failed write ends recread: a closed pipe quietly, as
// other command-line tools end (killed by SIGPIPE), anything else with
// "recread: cannot write standard output: REASON" and status 1.
BlockWriter& standardOutput();
void flushStandardOutput();
// Call once at start: a closed pipe must end recread even when the parent
// ignored SIGPIPE.
void restoreBrokenPipeSignal();
[[noreturn]] void failStandardOutput(int error);
// Called before recread ends on a failed write of standard output (convert
// stops its workers there).
void setOutputFailureHandler(void (*handler)());

// Writes text to standard error straight away (console lines, progress);
// a failed write is dropped, as there is nowhere left to say anything.
void writeStandardError(const std::string& text);

// printf into standard output's buffer.
__attribute__((format(printf, 1, 2))) void outf(const char* format, ...);

// A file written under a temporary name beside path and renamed over it by
// commit(); destroying it uncommitted removes the temporary file. A
// replaced file keeps its permission bits.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false with error() set when it cannot.
    bool open();
    BlockWriter& writer() { return *writer_; }
    // Flushes, syncs, closes and renames; false with error() set on any failure.
    bool commit();
    int error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string target_;  // path_ with symbolic links resolved
    std::string temporary_;
    int descriptor_ = -1;
    int error_ = 0;
    BlockWriter* writer_ = nullptr;
};

// The message recread prints for a file it cannot write.
std::string cannotWrite(const std::string& path, int error);

#endif
