#include "data_parser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>

#include "byte_buffer.h"
#include "core/input_file.h"
#include "data_scan.h"
#include "number_conversion.h"
#include "runtime/large_buffer.h"
#include "runtime/worker_threads.h"
#include "text_failures.h"
#include "token_counting.h"
#include "window_reading.h"

namespace {

// Small enough to stay in the processor's cache between being read and
// being parsed, large enough that reading costs few calls.
constexpr std::size_t blockSize = std::size_t{256} << 10;
// Pieces per thread in a window, so that uneven pieces even out.
constexpr unsigned piecesPerThread = 4;
constexpr unsigned maxThreads = 64;
constexpr std::size_t maxPieces = std::size_t{maxThreads} * piecesPerThread;
// Bytes of a window each thread of its steps must have at the least.
constexpr std::size_t minimumBytesPerThread = 64;
// Bytes of a window per thread of the plan, up to maxWindowBytes. A window's
// buffer is written into fresh pages and given back at the end, which costs
// about as much as reading into it; a few threads parse a smaller window as
// quickly (their steps stay long beside the waits between them), while many
// need the whole window to keep their pieces large.
constexpr std::size_t windowBytesPerThread = std::size_t{8} << 20;
// Write ranges of named lines a piece records for the overlap check; a piece
// with more is parsed on one thread.
constexpr std::size_t rangesPerPiece = 32;

struct Parser {
    const ChannelList& channels;
    std::size_t rows;
    std::size_t total;          // positions from first to total - 1 are stored
    std::size_t first;          // position stored at values[0]; earlier ones are counted only
    double* values;
    bool expectingName = true;  // at the start of the file and after every line feed
    bool skip = false;          // the current line's channel is not wanted
    std::size_t write;          // next position, from row 0 of column 1
    ByteBuffer token;           // a token being collected byte by byte, at most tokenLimit bytes
    ReadFailure failure;        // why the token buffer could not grow

    Parser(const ChannelList& list, std::size_t rowCount, std::size_t valueCount, double* buffer,
           std::size_t firstStored = 0) noexcept
        : channels(list), rows(rowCount), total(valueCount), first(firstStored), values(buffer), write(rowCount) {}

    // A token ended by a blank or by the end of the file.
    void endToken(const char* text, std::size_t length) noexcept {
        length = std::min(length, tokenLimit);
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
        if (write < first) {
            ++write;
            return;
        }
        values[write - first] = convertDecimal(text, text + length);
        ++write;
    }

    // Adds bytes to the token being collected; those past tokenLimit are skipped.
    bool collect(const char* bytes, std::size_t count) noexcept {
        if (token.append(bytes, std::min(count, tokenLimit - token.size))) return true;
        failure = memoryFailure(text_memory::tokenBuffer, token.failedRequest);
        return false;
    }

    // Values before the first position stored, counted without being
    // converted, from a token's start on; false when the token buffer
    // cannot grow. Stops at a line feed, at the block's end, or once the
    // first stored position is reached.
    bool countUnstored(const char*& p, const char* end) noexcept {
        bool pending = false;  // a non-empty token is being passed over
        while (p < end && write < first && *p != '\n') {
            char c = *p++;
            if (c == ' ') {
                write += pending;
                pending = false;
            } else if (c != '\r') {
                pending = true;
            }
        }
        // A token running past the block goes on being collected; only its
        // being non-empty matters, since it is not converted.
        return !(pending && p == end) || collect("0", 1);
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
                    if (write < first) {
                        if (!countUnstored(p, end)) return false;
                        if (p == end) return true;
                        if (*p == '\n') {
                            ++p;
                            expectingName = true;
                        }
                        continue;
                    }
                    // Plain numbers ended by blanks convert in place, one after another.
                    double* out = values + (write - first);
                    double* const limit = values + (total - first);
                    // Away from the block's end: short ones many at a time,
                    // a longer one on its own (its end found first, then
                    // converted), then short ones again.
                    for (;;) {
                        convertBlankEndedRun(p, end, out, limit);
                        if (out >= limit || end - p < 32) break;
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
                    write = first + static_cast<std::size_t>(out - values);
                    if (p == end) return true;
                    if (write >= total) continue;
                    // A longer number ended by a blank also converts in place.
                    // "-" must be followed by a digit or "." ("-inf" is no number).
                    char lead = *p;
                    if (isDecimalDigit(lead) ||
                        (lead == '-' && p + 1 < end && (isDecimalDigit(p[1]) || p[1] == '.'))) {
                        double value;
                        std::from_chars_result result = std::from_chars(p, end, value);
                        if (result.ec == std::errc() && result.ptr < end && *result.ptr == ' ' &&
                            static_cast<std::size_t>(result.ptr - p) <= tokenLimit) {
                            values[write - first] = value;
                            ++write;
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
            if (!collect(p, static_cast<std::size_t>(q - p))) return false;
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
                    if (!collect(".", 1)) return false;
                    break;
                default:  // blank
                    endToken(token.data, token.size);
                    token.size = 0;
                    break;
            }
        }
        return true;
    }

    // The end of the file ends the last token as a blank does.
    void finish() noexcept {
        endToken(token.data, token.size);
        token.size = 0;
    }
};

bool failWith(ReadFailure& failure, const ReadFailure& cause) noexcept {
    failure = cause;
    return false;
}

bool readFailed(ReadFailure& failure, int error) noexcept {
    return failWith(failure, fileFailure(RECREAD_E_READ, RECREAD_FILE_DATA, error != 0 ? error : EIO));
}

bool cancelled(ReadFailure& failure) noexcept {
    ReadFailure stop;
    stop.status = RECREAD_E_CANCELLED;
    return failWith(failure, stop);
}

// The bytes begin .. end - 1 of the file (all of it when end is negative)
// in blocks on the calling thread; the file's end ends the last token when
// atFileEnd. lines (may be null) is given the bytes and, at the file's end, finished.
bool parseSerially(int descriptor, Parser& parser, std::int64_t begin, std::int64_t end, bool atFileEnd,
                   ReadFailure& failure, ReadProgress* progress, LineCollector* lines = nullptr) noexcept {
    ByteBlock block = allocateBytes(blockSize);
    if (!block) return failWith(failure, memoryFailure(text_memory::dataBlock, blockSize));
    char* bytes = reinterpret_cast<char*>(block.get());
    std::int64_t offset = begin;
    for (;;) {
        std::size_t want = blockSize;
        if (end >= 0) want = static_cast<std::size_t>(std::min<std::int64_t>(end - offset, std::int64_t{blockSize}));
        if (want == 0) break;
        ssize_t got = readFully(descriptor, bytes, want, offset);
        if (got < 0) return readFailed(failure, errno);
        if (got == 0) break;
        if (!parser.parseBlock(bytes, bytes + got)) return failWith(failure, parser.failure);
        if (lines != nullptr) lines->feed(bytes, bytes + got, offset);
        offset += got;
        if (!advanceProgress(progress, static_cast<std::uint64_t>(got))) return cancelled(failure);
        if (static_cast<std::size_t>(got) < want) break;
    }
    if (atFileEnd) parser.finish();
    if (atFileEnd && lines != nullptr) lines->finish(offset);
    return true;
}

// ---- Several threads over pieces of a window ----------------------------
//
// A window of the file is cut into pieces, each just after a blank or a line
// feed, so that no token runs from one piece into the next. At such a place
// the parser holds no token, and it either starts a line (after a line feed)
// or is among a line's values (after a blank: the line's name, if any, has
// been read); what a piece does then depends only on the skip flag and the
// write position it starts with. A first pass over each piece counts the
// values its lines would store and looks up their names; the calling thread
// then chains the pieces' effects into each piece's starting state, and a
// second pass parses each piece from its state straight into the buffer.
// Pieces whose writes could overlap (the same channel twice, a line running
// into another's column) and lines the first pass does not model (carriage
// returns, names with a comma or cut at the token limit) make the window go
// to one thread instead, so that the result never depends on the number of
// threads.

struct WriteRange {
    std::size_t begin;
    std::size_t end;
    std::size_t piece;
};

// What a piece does to the state it starts with.
struct PieceEffect {
    const char* begin;
    const char* end;
    bool midLine = false;         // it starts among a line's values (after a blank), not at a line's start
    std::size_t leadValues = 0;   // values before its first named line, stored from the incoming state
    bool named = false;           // a named line resets the state (channel list only)
    bool lastSkip = false;        // after the last named line
    std::size_t lastWrite = 0;    // write position set by the last named line
    std::size_t lastValues = 0;   // values after it
    bool modelled = true;         // false: the window goes to one thread
    std::size_t rangeCount = 0;
    WriteRange ranges[rangesPerPiece];  // of its named lines, those not skipped
    // State the second pass starts from.
    bool startSkip = false;
    std::size_t startWrite = 0;
    bool parsed = true;    // false: the token buffer could not grow
    ReadFailure failure;   // why not
};

struct WindowWork {
    const ChannelList& channels;
    std::size_t rows;
    std::size_t total;
    double* values;
    PieceEffect* pieces;
    std::size_t pieceCount = 0;
    LineCollector* lines;  // null: none are collected
    const char* begin;     // of the stretch, at file offset beginOffset
    std::int64_t beginOffset;
};

// Closes the values counted after a named line into the piece's write ranges.
void closeNamedLine(PieceEffect& effect, std::size_t total) noexcept {
    if (!effect.named || effect.lastSkip || effect.lastValues == 0) return;
    std::size_t begin = effect.lastWrite;
    std::size_t end = std::min(begin + effect.lastValues, total);
    if (begin >= end) return;
    if (effect.rangeCount == rangesPerPiece) {
        effect.modelled = false;
        return;
    }
    effect.ranges[effect.rangeCount++] = WriteRange{begin, end, 0};
}

// The end of the line that starts at line (its line feed, or end), and the
// end of what counts of it: a carriage return just before the line feed
// belongs to the line's last token, which the line feed drops anyway. False
// when another carriage return could leave a token empty: not modelled.
bool lineExtent(const char* line, const char* end, const char*& lineEnd, const char*& next) noexcept {
    const void* found = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
    lineEnd = found == nullptr ? end : static_cast<const char*>(found);
    next = found == nullptr ? end : lineEnd + 1;
    if (found != nullptr && lineEnd > line && lineEnd[-1] == '\r') --lineEnd;
    return std::memchr(line, '\r', static_cast<std::size_t>(lineEnd - line)) == nullptr;
}

// First pass: the piece's effect, by the same rules as Parser, counting
// instead of converting. Line by line: the name is the bytes before the
// first blank, the values the non-empty tokens ended by later blanks; a
// token ended by the line feed is dropped. A piece that starts among a
// line's values counts them up to its first line feed as values of the
// line it continues.
void measurePiece(const WindowWork& work, PieceEffect& effect) noexcept {
    const bool selecting = work.channels.count > 0;
    std::size_t* counter = &effect.leadValues;
    const char* line = effect.begin;
    if (effect.midLine) {
        const char* lineEnd;
        const char* next;
        if (!lineExtent(line, effect.end, lineEnd, next)) {
            effect.modelled = false;
            return;
        }
        bool pending = false;  // the piece starts just after a blank
        effect.leadValues += countBlankEndedTokens(line, lineEnd, pending);
        line = next;
    }
    while (line < effect.end) {
        const char* lineEnd;
        const char* next;
        if (!lineExtent(line, effect.end, lineEnd, next)) {
            effect.modelled = false;
            return;
        }
        const std::size_t length = static_cast<std::size_t>(lineEnd - line);
        const void* firstBlank = std::memchr(line, ' ', length);
        if (firstBlank == nullptr) {
            line = next;  // the name is dropped by the line feed; nothing changes
            continue;
        }
        const char* nameEnd = static_cast<const char*>(firstBlank);
        bool pending = false;  // the blank after the name ends no value
        std::size_t values = countBlankEndedTokens(nameEnd + 1, lineEnd, pending);
        if (nameEnd > line && selecting) {
            std::size_t nameLength = static_cast<std::size_t>(nameEnd - line);
            if (nameLength > tokenLimit || std::memchr(line, ',', nameLength) != nullptr) {
                effect.modelled = false;
                return;
            }
            closeNamedLine(effect, work.total);
            std::ptrdiff_t index = findChannel(work.channels, line, nameLength);
            if (index >= 0) {
                effect.lastSkip = false;
                effect.lastWrite = (static_cast<std::size_t>(index) + 1) * work.rows;
            } else {
                // Skipping keeps the write position; it is only used again after a listed name.
                effect.lastSkip = true;
                if (!effect.named) effect.lastWrite = 0;
            }
            effect.named = true;
            effect.lastValues = 0;
            counter = &effect.lastValues;
        }
        *counter += values;
        line = next;
    }
    closeNamedLine(effect, work.total);
}

// Chains the pieces' effects from the state (skip, write); false when the
// writes of two pieces could overlap or a piece is not modelled.
bool chainPieces(WindowWork& work, bool& skip, std::size_t& write, WriteRange* ranges) noexcept {
    std::size_t rangeCount = 0;
    for (std::size_t i = 0; i < work.pieceCount; ++i) {
        PieceEffect& piece = work.pieces[i];
        if (!piece.modelled) return false;
        piece.startSkip = skip;
        piece.startWrite = write;
        if (!skip && piece.leadValues > 0) {
            std::size_t end = std::min(write + piece.leadValues, work.total);
            if (write < end) ranges[rangeCount++] = WriteRange{write, end, i};
            write += piece.leadValues;
        }
        for (std::size_t r = 0; r < piece.rangeCount; ++r) {
            ranges[rangeCount] = piece.ranges[r];
            ranges[rangeCount++].piece = i;
        }
        if (piece.named) {
            skip = piece.lastSkip;
            if (!piece.lastSkip) write = piece.lastWrite + piece.lastValues;
        }
    }
    if (work.channels.count == 0) return true;  // one position after another: no overlap
    std::sort(ranges, ranges + rangeCount,
              [](const WriteRange& a, const WriteRange& b) { return a.begin < b.begin; });
    std::size_t reach = 0;
    std::size_t reachPiece = 0;
    for (std::size_t r = 0; r < rangeCount; ++r) {
        if (r > 0 && ranges[r].begin < reach && ranges[r].piece != reachPiece) return false;
        if (r == 0 || ranges[r].end > reach) {
            reach = ranges[r].end;
            reachPiece = ranges[r].piece;
        }
    }
    return true;
}

// Second pass over one piece, from its chained state.
void parsePiece(const WindowWork& work, PieceEffect& piece) noexcept {
    Parser parser(work.channels, work.rows, work.total, work.values);
    parser.expectingName = !piece.midLine;
    parser.skip = piece.startSkip;
    parser.write = piece.startWrite;
    piece.parsed = parser.parseBlock(piece.begin, piece.end);
    if (!piece.parsed) piece.failure = parser.failure;
}

// The lines of piece i, scanned while its bytes are still in the cache.
void collectPiece(const WindowWork& work, std::size_t i) noexcept {
    const PieceEffect& piece = work.pieces[i];
    work.lines->scanPiece(i, piece.begin, piece.end, work.beginOffset + (piece.begin - work.begin));
}

// Cuts [begin, end), which ends just after a blank or a line feed, into
// pieces, each ending just after a blank or a line feed. midLine: begin is
// among a line's values.
std::size_t cutPieces(const char* begin, const char* end, bool midLine, const ParsePlan& plan,
                      PieceEffect* pieces) noexcept {
    std::size_t length = static_cast<std::size_t>(end - begin);
    std::size_t wanted = std::min<std::size_t>(std::size_t{plan.threads} * piecesPerThread, maxPieces);
    wanted = std::max<std::size_t>(1, std::min(wanted, length / std::max<std::size_t>(plan.pieceBytes, 1)));
    const char* ends[maxPieces];
    const std::size_t count = cutAtSeparators(begin, end, wanted, ends);
    for (std::size_t i = 0; i < count; ++i) {
        PieceEffect& piece = *new (&pieces[i]) PieceEffect{};
        piece.begin = i == 0 ? begin : ends[i - 1];
        piece.end = ends[i];
        piece.midLine = i == 0 ? midLine : piece.begin[-1] == ' ';
    }
    return count;
}

// [begin, end), which starts where the parser holds no token and ends just
// after a blank or a line feed, parsed by up to threads threads of team,
// from and into parser's state. false when the token buffer could not grow,
// with parser.failure set. lines (may be null) is given the stretch, which
// starts at file offset beginOffset, the pieces scanned by the same threads.
bool parsePieces(Parser& parser, const char* begin, const char* end, std::int64_t beginOffset, const ParsePlan& plan,
                 WorkerTeam& team, PieceEffect* pieces, WriteRange* ranges, LineCollector* lines) noexcept {
    // A thread woken for a few bytes costs more than it saves.
    const unsigned threads = threadsFor(static_cast<std::size_t>(end - begin),
                                        std::max(plan.pieceBytes, minimumBytesPerThread), plan.threads);
    WindowWork work{parser.channels, parser.rows, parser.total, parser.values, pieces, 0, nullptr, begin, beginOffset};
    work.pieceCount = cutPieces(begin, end, !parser.expectingName, plan, pieces);
    if (lines != nullptr && work.pieceCount >= 2 && lines->preparePieces(work.pieceCount)) work.lines = lines;
    // The stretch parsed on the calling thread (one piece, or pieces whose
    // writes could overlap); its pieces, when there are several, are still
    // scanned for the lines by the team.
    auto serially = [&]() noexcept {
        const bool parsed = parser.parseBlock(begin, end);
        if (work.lines != nullptr) {
            auto collect = [&](std::size_t i) noexcept { collectPiece(work, i); };
            team.run(work.pieceCount, threads, collect);
            lines->joinPieces(work.pieceCount);
        } else if (lines != nullptr) {
            lines->feed(begin, end, beginOffset);
        }
        return parsed;
    };
    if (work.pieceCount < 2) return serially();
    auto measure = [&](std::size_t i) noexcept { measurePiece(work, work.pieces[i]); };
    team.run(work.pieceCount, threads, measure);
    bool skip = parser.skip;
    std::size_t write = parser.write;
    if (!chainPieces(work, skip, write, ranges)) return serially();
    auto parse = [&](std::size_t i) noexcept {
        parsePiece(work, work.pieces[i]);
        if (work.lines != nullptr) collectPiece(work, i);
    };
    team.run(work.pieceCount, threads, parse);
    if (work.lines != nullptr) lines->joinPieces(work.pieceCount);
    for (std::size_t i = 0; i < work.pieceCount; ++i) {
        if (!work.pieces[i].parsed) {
            parser.failure = work.pieces[i].failure;
            return false;
        }
    }
    parser.skip = skip;
    parser.write = write;
    parser.expectingName = end[-1] == '\n';
    return true;
}

// The file in windows, each parsed by several threads up to just after its
// last blank or line feed; the unfinished token at a window's end is
// carried into the next, or, when it is longer than the plan's carry,
// collected on the calling thread. fileBytes: the file's size as it began.
// lines (may be null) is given every window's bytes once they are parsed.
bool parseInWindows(int descriptor, std::uint64_t fileBytes, Parser& parser, const ParsePlan& plan,
                    ReadFailure& failure, ReadProgress* progress, LineCollector* lines) noexcept {
    const std::size_t windowBytes = std::clamp<std::size_t>(
          std::min(plan.windowBytes, std::size_t{std::max(plan.threads, 1u)} * windowBytesPerThread), 1, maxWindowBytes);
    const std::size_t bufferBytes = windowBytes + plan.carryBytes;
    const std::size_t pieceBytes = maxPieces * sizeof(PieceEffect) + maxPieces * (rangesPerPiece + 1) * sizeof(WriteRange);
    // Both are asked for, whatever becomes of the first.
    ByteBlock bufferMemory = allocateBytes(bufferBytes);
    const ReadFailure bufferFailure = memoryFailure(text_memory::parseWindows, bufferBytes);
    ByteBlock pieceMemory = allocateBytes(pieceBytes);
    if (!bufferMemory) return failWith(failure, bufferFailure);
    if (!pieceMemory) return failWith(failure, memoryFailure(text_memory::parseWindows, pieceBytes));
    char* buffer = reinterpret_cast<char*>(bufferMemory.get());
    // The first window writes the buffer's first pages.
    prepareForWriting(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(windowBytes, fileBytes)), plan.threads);
    auto* pieces = reinterpret_cast<PieceEffect*>(pieceMemory.get());
    auto* ranges = reinterpret_cast<WriteRange*>(pieceMemory.get() + maxPieces * sizeof(PieceEffect));
    // The threads are started once for every window.
    WorkerTeam team(plan.threads);
    std::size_t carried = 0;
    std::int64_t offset = 0;
    for (;;) {
        int error = 0;
        long long got = readWindow(descriptor, offset, buffer + carried, windowBytes, plan.threads, team, error);
        if (got < 0) return readFailed(failure, error);
        // The file offset of the buffer's first byte.
        const std::int64_t bufferOffset = offset - static_cast<std::int64_t>(carried);
        auto offsetOf = [&](const char* at) { return bufferOffset + (at - buffer); };
        offset += got;
        const bool last = static_cast<std::size_t>(got) < windowBytes;
        const char* p = buffer;
        const char* const end = buffer + carried + static_cast<std::size_t>(got);
        carried = 0;
        if (parser.token.size > 0) {
            // The rest of a token begun in an earlier window.
            const char* stop = afterSeparator(p, end);
            if (!parser.parseBlock(p, stop)) return failWith(failure, parser.failure);
            if (lines != nullptr) lines->feed(p, stop, offsetOf(p));
            p = stop;
        }
        if (p < end) {
            if (const char* stop = afterLastSeparator(p, end); stop != nullptr) {
                if (!parsePieces(parser, p, stop, offsetOf(p), plan, team, pieces, ranges, lines)) {
                    return failWith(failure, parser.failure);
                }
                p = stop;
            }
            const std::size_t tail = static_cast<std::size_t>(end - p);
            if (!last && tail <= plan.carryBytes) {
                std::memmove(buffer, p, tail);
                carried = tail;
            } else {
                if (!parser.parseBlock(p, end)) return failWith(failure, parser.failure);
                if (lines != nullptr) lines->feed(p, end, offsetOf(p));
            }
        }
        if (!advanceProgress(progress, static_cast<std::uint64_t>(got))) return cancelled(failure);
        if (last) break;
    }
    parser.finish();
    if (lines != nullptr) lines->finish(offset);
    return true;
}

}  // namespace

bool parseDataFile(int descriptor, const ChannelList& channels, std::size_t rows, std::size_t columns, double* values,
                   const ParsePlan& plan, ReadFailure& failure, ReadProgress* progress, LineCollector* lines) noexcept {
    Parser parser(channels, rows, rows * columns, values);
    ParsePlan used = plan;
    used.threads = std::min(plan.threads, maxThreads);
    struct stat status {};
    if (used.threads > 1 && descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) >= used.minimumFileBytes) {
        return parseInWindows(descriptor, static_cast<std::uint64_t>(status.st_size), parser, used, failure, progress,
                              lines);
    }
    return parseSerially(descriptor, parser, 0, -1, true, failure, progress, lines);
}

bool parseDataRange(int descriptor, const ChannelList& channels, std::size_t rows, std::int64_t begin,
                    std::int64_t end, bool atFileEnd, LineStart start, std::size_t first, std::size_t total,
                    double* values, ReadFailure& failure, ReadProgress* progress) noexcept {
    Parser parser(channels, rows, total, values, first);
    parser.skip = start.skip;
    parser.write = start.write;
    return parseSerially(descriptor, parser, begin, end, atFileEnd, failure, progress);
}
