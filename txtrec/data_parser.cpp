#include "data_parser.h"

#include <sys/mman.h>

#include <charconv>
#include <cstring>

#include "byte_buffer.h"
#include "number_conversion.h"

namespace {

// Small enough to stay in the processor's cache between being read and
// being parsed, large enough that reading costs few calls.
constexpr std::size_t blockSize = std::size_t{256} << 10;

// Bytes that end or change the collection of a token; all others, tab
// included, are simply part of it.
bool isTokenControl(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == ','; }

// The read block, mapped straight from the kernel so that releasing it gives
// the memory back at once, before the host matrix is made (a heap block
// could stay with the process and add to its peak).
struct ReadBlock {
    char* data = nullptr;
    ReadBlock() = default;
    ReadBlock(const ReadBlock&) = delete;
    ReadBlock& operator=(const ReadBlock&) = delete;
    ~ReadBlock() {
        if (data != nullptr) munmap(data, blockSize);
    }
    bool allocate() noexcept {
        void* mapped = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return false;
        data = static_cast<char*>(mapped);
        return true;
    }
};

struct Parser {
    const ChannelList& channels;
    std::size_t rows;
    std::size_t total;
    double* values;
    bool expectingName = true;  // at the start of the file and after every line feed
    bool skip = false;          // the current line's channel is not wanted
    std::size_t write;          // next position in values, from row 0 of column 1
    ByteBuffer token;           // a token being collected byte by byte

    Parser(const ChannelList& list, std::size_t rowCount, std::size_t valueCount, double* buffer) noexcept
        : channels(list), rows(rowCount), total(valueCount), values(buffer), write(rowCount) {}

    // A token ended by a blank or by the end of the file.
    void endToken(const char* text, std::size_t length) noexcept {
        if (expectingName) {
            expectingName = false;
            // An empty name (the line starts with a blank) leaves skip and write as they are.
            if (length == 0 || channels.count == 0) return;
            std::ptrdiff_t index = findChannel(channels, text, length);
            if (index < 0) {
                skip = true;
            } else {
                skip = false;
                write = (static_cast<std::size_t>(index) + 1) * rows;
            }
            return;
        }
        if (length == 0 || skip || write >= total) return;
        values[write++] = convertDecimal(text, text + length);
    }

    // Parses one block; false when the token buffer cannot grow.
    bool parseBlock(const char* p, const char* end) noexcept {
        while (p < end) {
            if (token.size == 0) {
                if (!expectingName) {
                    if (skip || write >= total) {
                        // Nothing of this line can be stored: go to its end.
                        const void* lineFeed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
                        if (lineFeed == nullptr) return true;
                        p = static_cast<const char*>(lineFeed) + 1;
                        expectingName = true;
                        continue;
                    }
                    // Plain numbers ended by blanks convert in place, one after another.
                    double* out = values + write;
                    double* const limit = values + total;
                    // Away from the block's end: find each token's end first,
                    // then convert it.
                    while (out < limit && end - p >= 32) {
                        std::size_t length;
                        double value;
                        if (!blankEndedLength(p, length) || !convertPlainToken(p, length, value)) break;
                        *out++ = value;
                        p += length + 1;
                    }
                    while (out < limit) {
                        double value;
                        const char* stop;
                        if (!convertShortDecimal(p, end, stop, value) || stop == end || *stop != ' ') break;
                        *out++ = value;
                        p = stop + 1;
                    }
                    write = static_cast<std::size_t>(out - values);
                    if (p == end) return true;
                    if (write >= total) continue;
                    // A longer number ended by a blank also converts in place.
                    // "-" must be followed by a digit or "." ("-inf" is no number).
                    char first = *p;
                    if (isDecimalDigit(first) ||
                        (first == '-' && p + 1 < end && (isDecimalDigit(p[1]) || p[1] == '.'))) {
                        double value;
                        std::from_chars_result result = std::from_chars(p, end, value);
                        if (result.ec == std::errc() && result.ptr < end && *result.ptr == ' ') {
                            values[write++] = value;
                            p = result.ptr + 1;
                            continue;
                        }
                    }
                } else {
                    const char* q = p;
                    while (q < end && !isTokenControl(*q)) ++q;
                    if (q < end && *q == ' ') {
                        endToken(p, static_cast<std::size_t>(q - p));
                        p = q + 1;
                        continue;
                    }
                }
            }
            // Collect the token byte by byte: it runs past the block, holds
            // a comma or a carriage return, or does not start like a number.
            const char* q = p;
            while (q < end && !isTokenControl(*q)) ++q;
            if (!token.append(p, static_cast<std::size_t>(q - p))) return false;
            p = q;
            if (p == end) return true;
            switch (*p++) {
                case '\n':
                    token.size = 0;
                    expectingName = true;
                    break;
                case '\r':
                    break;
                case ',':
                    if (!token.push('.')) return false;
                    break;
                default:  // blank
                    endToken(token.data, token.size);
                    token.size = 0;
                    break;
            }
        }
        return true;
    }
};

}  // namespace

ParseOutcome parseDataFile(std::FILE* file, const ChannelList& channels, std::size_t rows, std::size_t columns,
                           double* values) noexcept {
    ReadBlock blockMemory;
    if (!blockMemory.allocate()) return ParseOutcome::outOfMemory;
    char* block = blockMemory.data;
    Parser parser(channels, rows, rows * columns, values);
    for (;;) {
        std::size_t got = std::fread(block, 1, blockSize, file);
        if (got == 0) {
            if (std::ferror(file)) return ParseOutcome::unreadable;
            break;
        }
        if (!parser.parseBlock(block, block + got)) return ParseOutcome::outOfMemory;
    }
    // The end of the file ends the last token as a blank does.
    parser.endToken(parser.token.data, parser.token.size);
    return ParseOutcome::parsed;
}
