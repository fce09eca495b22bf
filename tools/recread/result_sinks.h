// Where a streamed result goes, piece by piece: a MAT-file 7.3 (the
// stand-in's streamed writer), or CSV lines, straight from windows of rows
// or, for a text recording read channel by channel, through a working file
// of the columns that is then read back window by window.
#ifndef TOOLS_RESULT_SINKS_H
#define TOOLS_RESULT_SINKS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "checked_output.h"
#include "standalone/standalone_host.h"

class ResultSink {
public:
    virtual ~ResultSink() = default;
    // Whether windows of rows must start at multiples of the chunk rows
    // given to begin (and be whole chunks but for the last).
    virtual bool chunked() const = 0;
    virtual bool begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t chunkRows) = 0;
    // Rows first .. first + count - 1 of every column, column c at data + c * stride.
    virtual bool writeRows(std::uint64_t first, std::uint64_t count, const double* data, std::size_t stride) = 0;
    virtual bool writeColumn(std::uint64_t column, const double* values) = 0;
    // Completes the output; after a failure, or before every part was
    // written, leaves nothing (and the old file) behind.
    virtual bool finish() = 0;
    // Gives up: nothing of the output is kept (a file stays as it was).
    virtual void abandon() = 0;
    // Bytes of the output written so far.
    virtual std::uint64_t bytesWritten() const = 0;
    // Why the last call failed, in recread's words; the MAT-file writer has
    // printed its cause on the console and kept it (standalone::saveFailures).
    const std::string& failure() const { return failure_; }
    // The system's error behind failure() (0: a reason of recread's own, or none known).
    int error() const { return error_; }

protected:
    std::string failure_;
    int error_ = 0;
};

// The variable "data" of a MAT-file 7.3 at path, its chunks deflated when compressed.
class MatFileSink : public ResultSink {
public:
    MatFileSink(std::string path, bool compressed) : path_(std::move(path)), compressed_(compressed) {}
    ~MatFileSink() override;
    bool chunked() const override { return true; }
    bool begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t chunkRows) override;
    bool writeRows(std::uint64_t first, std::uint64_t count, const double* data, std::size_t stride) override;
    bool writeColumn(std::uint64_t column, const double* values) override;
    bool finish() override;
    void abandon() override;
    std::uint64_t bytesWritten() const override;

private:
    bool written(int status);
    std::string path_;
    bool compressed_;
    standalone::StreamedMatFile* file_ = nullptr;
};

// CSV written to out: the header line with the channel names, then the rows.
class CsvSink : public ResultSink {
public:
    CsvSink(BlockWriter& out, std::string outputName, std::vector<std::string> names);
    ~CsvSink() override;
    bool chunked() const override { return false; }
    bool begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t chunkRows) override;
    bool writeRows(std::uint64_t first, std::uint64_t count, const double* data, std::size_t stride) override;
    // Columns go to a working file in scratchFolder (removed however recread
    // ends), read back window by window when finished.
    bool writeColumn(std::uint64_t column, const double* values) override;
    bool finish() override;
    void abandon() override;
    std::uint64_t bytesWritten() const override { return out_.bytesWritten() + out_.buffer().size(); }

    // Where the working file of columns goes (default: $TMPDIR, else /tmp),
    // and the rows per window it is read back in.
    void useScratch(std::string folder, std::uint64_t windowRows);
    // Told the rows written while the columns are read back.
    void onRowsWritten(std::function<void(std::uint64_t)> report) { onRows_ = std::move(report); }

private:
    bool failWrite(int error);
    BlockWriter& out_;
    std::string outputName_;
    std::vector<std::string> names_;
    std::uint64_t rows_ = 0;
    std::uint64_t columns_ = 0;
    std::string scratchFolder_;
    std::uint64_t windowRows_ = 0;
    int scratch_ = -1;
    std::uint64_t columnsWritten_ = 0;
    std::function<void(std::uint64_t)> onRows_;
};

// Both outputs at once (-o and --csv), each given every piece.
class SinkPair : public ResultSink {
public:
    SinkPair(ResultSink& first, ResultSink& second) : first_(first), second_(second) {}
    bool chunked() const override { return first_.chunked() || second_.chunked(); }
    bool begin(std::uint64_t rows, std::uint64_t columns, std::uint64_t chunkRows) override;
    bool writeRows(std::uint64_t first, std::uint64_t count, const double* data, std::size_t stride) override;
    bool writeColumn(std::uint64_t column, const double* values) override;
    bool finish() override;
    void abandon() override;
    std::uint64_t bytesWritten() const override { return first_.bytesWritten() + second_.bytesWritten(); }

private:
    bool both(bool firstDone, bool secondDone);
    ResultSink& first_;
    ResultSink& second_;
};

#endif
