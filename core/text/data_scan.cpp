#include "data_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "data_parser.h"
#include "core/input_file.h"
#include "runtime/large_buffer.h"
#include "runtime/reader_memory.h"
#include "text_failures.h"
#include "token_counting.h"
#include "window_reading.h"

namespace {

constexpr std::size_t blockSize = std::size_t{256} << 10;
// Bytes of a token an issue shows.
constexpr std::size_t issueTextBytes = 40;

bool isTabBlank(char c) noexcept { return c == '\t' || c == '\v' || c == '\f'; }

// The whole text is one number as the reader reads numbers: an optional
// sign, digits with an optional fraction, at least one digit, an optional
// exponent with at least one digit.
bool isWholeNumber(const char* text, std::size_t n) noexcept {
    std::size_t i = 0;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == n;
}

struct Scanner {
    DataLineTable& table;
    recread_issue_fn issues;
    void* user;
    ReadFailure failure;
    bool failed = false;
    bool stopped = false;  // the issue callback asked to stop

    std::int64_t lineNumber = 1;
    std::int64_t lineOffset = 0;
    std::int64_t column = 0;  // bytes of the current line passed
    bool expectingName = true;
    bool named = false;
    ByteBuffer name;
    std::int64_t values = 0;
    bool pending = false;  // a non-empty value token is being passed
    // Looking at values (with issues only).
    ByteBuffer token;
    std::int64_t tokenColumn = 0;
    std::int64_t tokensInLine = 0;
    // A piece of a window that starts among a line's values: the line it
    // continues is counted here up to its line feed, not added to the table.
    bool continuing = false;
    std::int64_t leadValues = 0;
    bool leadEnded = false;
    std::int64_t leadEndOffset = 0;

    Scanner(DataLineTable& lines, recread_issue_fn callback, void* context) noexcept
        : table(lines), issues(callback), user(context) {}

    bool fail(const ReadFailure& cause) noexcept {
        failure = cause;
        failed = true;
        return false;
    }

    bool appendBounded(ByteBuffer& buffer, const char* bytes, std::size_t count) noexcept {
        if (buffer.append(bytes, std::min(count, tokenLimit - buffer.size))) return true;
        return fail(memoryFailure(text_memory::tokenBuffer, buffer.failedRequest));
    }

    void report(int kind) noexcept {
        if (stopped) return;
        recread_text_issue issue{kind,       lineNumber, tokenColumn, tokensInLine, token.data,
                                 std::min(token.size, issueTextBytes)};
        if (issues(user, &issue) != 0) stopped = true;
    }

    // A value ended by a blank or the file's end, as the reader reads it.
    void checkValue() noexcept {
        std::size_t first = 0;
        std::size_t last = token.size;
        while (first < last && isTabBlank(token.data[first])) ++first;
        while (last > first && isTabBlank(token.data[last - 1])) --last;
        const char* core = token.data + first;
        const std::size_t length = last - first;
        if (std::any_of(core, core + length, isTabBlank)) {
            report(RECREAD_ISSUE_TAB_SEPARATED);
        } else if (!isWholeNumber(core, length)) {
            report(RECREAD_ISSUE_NOT_A_NUMBER);
        }
    }

    // Room for more entries in the table.
    bool reserveEntries(std::size_t more) noexcept {
        if (table.capacity - table.count >= more) return true;
        std::size_t grown = table.capacity < 16 ? 16 : table.capacity * 2;
        while (grown - table.count < more && grown <= static_cast<std::size_t>(-1) / 2) grown *= 2;
        if (grown - table.count < more || grown > static_cast<std::size_t>(-1) / sizeof(DataLineEntry)) {
            noteAllocationUnavailable();
            return fail(memoryFailure(text_memory::lineTable, static_cast<std::size_t>(-1)));
        }
        void* moved = obtainMemoryBlock(table.entries, grown * sizeof(DataLineEntry));
        if (moved == nullptr) return fail(memoryFailure(text_memory::lineTable, grown * sizeof(DataLineEntry)));
        table.entries = static_cast<DataLineEntry*>(moved);
        table.capacity = grown;
        return true;
    }

    bool addLine() noexcept {
        if (!reserveEntries(1)) return false;
        DataLineEntry entry{lineNumber, lineOffset, table.names.size, named ? name.size : 0, values, named};
        if (named && !table.names.append(name.data, name.size)) {
            return fail(memoryFailure(text_memory::lineTable, table.names.failedRequest));
        }
        table.entries[table.count++] = entry;
        return true;
    }

    // The lines of another table, numbered numbering lines further on.
    bool addLines(const DataLineTable& lines, std::int64_t numbering) noexcept {
        if (!reserveEntries(lines.count)) return false;
        const std::size_t namesBefore = table.names.size;
        if (!table.names.append(lines.names.data, lines.names.size)) {
            return fail(memoryFailure(text_memory::lineTable, table.names.failedRequest));
        }
        for (std::size_t i = 0; i < lines.count; ++i) {
            DataLineEntry entry = lines.entries[i];
            entry.number += numbering;
            entry.nameOffset += namesBefore;
            table.entries[table.count++] = entry;
        }
        return true;
    }

    // The line ends; the next one starts at nextOffset.
    bool endLine(std::int64_t nextOffset) noexcept {
        if (continuing) {
            continuing = false;
            leadValues = values;
            leadEnded = true;
            leadEndOffset = nextOffset;
        } else if ((named || values > 0) && !addLine()) {
            return false;
        }
        ++lineNumber;
        lineOffset = nextOffset;
        column = 0;
        tokensInLine = 0;
        expectingName = true;
        named = false;
        name.size = 0;
        values = 0;
        pending = false;
        token.size = 0;
        return true;
    }

    // Values ended by blanks in [p, end), which holds no line feed.
    void countValues(const char* p, const char* end) noexcept {
        if (std::memchr(p, '\r', static_cast<std::size_t>(end - p)) == nullptr) {
            values += static_cast<std::int64_t>(countBlankEndedTokens(p, end, pending));
            return;
        }
        for (; p < end; ++p) {
            if (*p == ' ') {
                values += pending;
                pending = false;
            } else if (*p != '\r') {
                pending = true;
            }
        }
    }

    // One block of the file, which starts at byte offset of the file.
    bool feed(const char* p, const char* end, std::int64_t offset) noexcept {
        const char* const start = p;
        auto positionOf = [&](const char* at) { return offset + (at - start); };
        while (p < end && !stopped) {
            if (expectingName) {
                const char* q = p;
                while (q < end && !isTokenControl(*q)) ++q;
                if (!appendBounded(name, p, static_cast<std::size_t>(q - p))) return false;
                column += q - p;
                p = q;
                if (p == end) break;
                const char c = *p++;
                ++column;
                if (c == '\n') {
                    if (!endLine(positionOf(p))) return false;
                } else if (c == ',') {
                    if (!appendBounded(name, ".", 1)) return false;
                } else if (c == ' ') {
                    expectingName = false;
                    named = name.size > 0;
                }
                continue;
            }
            if (issues == nullptr) {
                const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
                const char* stop = found == nullptr ? end : static_cast<const char*>(found);
                countValues(p, stop);
                p = stop;
                if (found != nullptr && !endLine(positionOf(++p))) return false;
                continue;
            }
            const char* q = p;
            while (q < end && !isTokenControl(*q)) ++q;
            if (q > p) {
                if (!pending) tokenColumn = column + 1;
                pending = true;
                if (!appendBounded(token, p, static_cast<std::size_t>(q - p))) return false;
                column += q - p;
                p = q;
            }
            if (p == end) break;
            const char c = *p++;
            ++column;
            switch (c) {
                case '\n':
                    if (pending) {
                        ++tokensInLine;
                        report(RECREAD_ISSUE_DROPPED);
                    }
                    if (!endLine(positionOf(p))) return false;
                    break;
                case '\r':
                    break;
                case ',':
                    if (!pending) tokenColumn = column;
                    pending = true;
                    if (!appendBounded(token, ".", 1)) return false;
                    break;
                default:  // blank
                    if (pending) {
                        ++values;
                        ++tokensInLine;
                        checkValue();
                    }
                    pending = false;
                    token.size = 0;
                    break;
            }
        }
        return true;
    }

    // The end of the file ends the last token as a blank does.
    bool finish(std::int64_t fileEnd) noexcept {
        if (expectingName) {
            expectingName = false;
            named = name.size > 0;
        } else if (pending) {
            ++values;
            if (issues != nullptr) {
                ++tokensInLine;
                checkValue();
            }
        }
        return endLine(fileEnd);
    }
};

// ---- Several threads over pieces of a window ----------------------------
//
// Without issues, a large file is scanned in windows cut into pieces just
// after blanks or line feeds (window_reading.h), each scanned by a thread of
// its own into a table of its own; the calling thread then joins the
// pieces' lines in file order into the table, as one scan from the start
// would have found them.

struct ScanPiece {
    const char* begin;
    const char* end;
    std::int64_t offset;     // of begin in the file
    std::int64_t endOffset;  // of end in the file
    bool midLine;            // it starts among a line's values, after a blank
    DataLineTable lines;  // the lines that start and end in it
    std::int64_t lineFeeds = 0;
    // The line it continues (midLine): its values up to its line feed.
    std::int64_t leadValues = 0;
    bool leadEnded = false;
    std::int64_t leadEndOffset = 0;
    // The line that starts in it and runs past its end, if any.
    bool unfinished = false;
    std::int64_t unfinishedOffset = 0;
    bool unfinishedNamed = false;
    ByteBuffer unfinishedName;
    std::int64_t unfinishedValues = 0;
    bool failed = false;
    ReadFailure failure;
    bool serial = false;  // it goes on with a token of the bytes before it: fed on the calling thread instead
};

void scanPiece(ScanPiece& piece) noexcept {
    Scanner scanner(piece.lines, nullptr, nullptr);
    scanner.lineOffset = piece.offset;
    if (piece.midLine) {
        scanner.continuing = true;
        scanner.expectingName = false;
    }
    if (!scanner.feed(piece.begin, piece.end, piece.offset)) {
        piece.failed = true;
        piece.failure = scanner.failure;
        return;
    }
    piece.lineFeeds = scanner.lineNumber - 1;
    piece.leadEnded = scanner.leadEnded;
    piece.leadEndOffset = scanner.leadEndOffset;
    if (scanner.continuing) {
        piece.leadValues = scanner.values;  // no line feed: the whole piece continues the line
        return;
    }
    piece.leadValues = scanner.leadValues;
    if (piece.end[-1] == ' ') {
        piece.unfinished = true;
        piece.unfinishedOffset = scanner.lineOffset;
        piece.unfinishedNamed = scanner.named;
        piece.unfinishedValues = scanner.values;
        if (!piece.unfinishedName.append(scanner.name.data, scanner.name.size)) {
            piece.failed = true;
            piece.failure = memoryFailure(text_memory::tokenBuffer, piece.unfinishedName.failedRequest);
        }
    }
}

// Joins a scanned piece into the scan of everything before it.
bool joinPiece(Scanner& scanner, const ScanPiece& piece) noexcept {
    if (piece.failed) return scanner.fail(piece.failure);
    const std::int64_t numbering = scanner.lineNumber - 1;
    if (piece.midLine) {
        scanner.values += piece.leadValues;
        if (piece.leadEnded && !scanner.endLine(piece.leadEndOffset)) return false;
        if (!piece.leadEnded) return true;
    }
    if (!scanner.addLines(piece.lines, numbering)) return false;
    scanner.lineNumber = numbering + piece.lineFeeds + 1;
    if (piece.unfinished) {
        scanner.lineOffset = piece.unfinishedOffset;
        scanner.expectingName = false;
        scanner.named = piece.unfinishedNamed;
        scanner.name.size = 0;
        if (!scanner.appendBounded(scanner.name, piece.unfinishedName.data, piece.unfinishedName.size)) return false;
        scanner.values = piece.unfinishedValues;
    } else {
        scanner.lineOffset = piece.endOffset;
        scanner.expectingName = true;
        scanner.named = false;
        scanner.name.size = 0;
        scanner.values = 0;
    }
    scanner.pending = false;
    return true;
}

constexpr unsigned piecesPerThread = 4;
constexpr std::size_t maxPieces = std::size_t{maxWorkerThreads} * piecesPerThread;
// Bytes of a chunk at most: what a worker reads at once, so that what it
// scans is still in its cache, and its memory is small.
constexpr std::size_t maxChunkBytes = std::size_t{256} << 10;
// Bytes a worker reads past its chunk to find where its piece ends.
constexpr std::size_t lookaheadBytes = std::size_t{64} << 10;

// One round of the scan: chunks of chunkBytes from begin on, the last one
// ending at nominalEnd. Chunk k's piece runs from just after the first
// separator at or after its start (begin itself for the first) to just after
// the first separator at or after its end (the next piece's start); the last
// piece of the file ends after its last separator instead, and the rest of
// the file is scanned on the calling thread.
struct ScanRound {
    int descriptor;
    std::int64_t begin;
    std::int64_t nominalEnd;
    bool fileEnd;  // nominalEnd is the end of the file
    std::size_t chunkBytes;
    std::size_t chunks;
    bool beginsMidLine;
    char* slots;
    std::size_t slotBytes;
    ScanPiece* pieces;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> serial{false};  // a piece's end was not found, or the file changed: scan the round on one thread
    std::atomic<int> readError{0};
    std::int64_t end = 0;  // where the round's last piece ends
};

// The first blank or line feed in [at, end), or null.
const char* findSeparator(const char* at, const char* end) noexcept {
    while (at < end && *at != ' ' && *at != '\n') ++at;
    return at < end ? at : nullptr;
}

void scanChunk(ScanRound& round, std::size_t k, char* slot) noexcept {
    const std::int64_t a = round.begin + static_cast<std::int64_t>(k * round.chunkBytes);
    const bool lastChunk = k + 1 == round.chunks;
    const bool lastOfFile = lastChunk && round.fileEnd;
    const std::int64_t b = lastChunk ? round.nominalEnd : a + static_cast<std::int64_t>(round.chunkBytes);
    const std::size_t want = static_cast<std::size_t>(b - a) + (lastOfFile ? 0 : lookaheadBytes);
    const ssize_t got = readFully(round.descriptor, slot, want, a);
    if (got < 0) {
        int expected = 0;
        round.readError.compare_exchange_strong(expected, errno != 0 ? errno : EIO, std::memory_order_relaxed);
        return;
    }
    if (got < b - a) {
        round.serial.store(true, std::memory_order_relaxed);  // the file is shorter than it was
        return;
    }
    const char* const bytes = slot;
    const char* const limit = slot + got;
    const char* start = bytes;
    if (k > 0) {
        const char* separator = findSeparator(bytes, limit);
        if (separator == nullptr) {
            round.serial.store(true, std::memory_order_relaxed);  // a token longer than the lookahead
            return;
        }
        start = separator + 1;
    }
    const char* stop;
    if (lastOfFile) {
        stop = afterLastSeparator(start, limit);
        if (stop == nullptr) stop = start;
    } else {
        const char* separator = findSeparator(bytes + (b - a), limit);
        if (separator == nullptr) {
            round.serial.store(true, std::memory_order_relaxed);
            return;
        }
        stop = std::max(start, separator + 1);
    }
    ScanPiece& piece = round.pieces[k];
    piece.begin = start;
    piece.end = stop;
    piece.offset = a + (start - bytes);
    piece.endOffset = a + (stop - bytes);
    piece.midLine = k == 0 ? round.beginsMidLine : start[-1] == ' ';
    if (lastChunk) round.end = a + (stop - bytes);
    if (start < stop) scanPiece(piece);
    piece.begin = piece.end = nullptr;  // the slot is reused
}

// Scans the file from offset from on, on the calling thread, in blocks of
// block; with toSeparator it stops just after the first separator at or
// after stopAt, else (or failing that) at the end of the file. The offset
// where it stopped, or -1 with failure set.
std::int64_t scanSerially(int descriptor, Scanner& scanner, std::int64_t from, std::int64_t stopAt, bool toSeparator,
                          char* block, std::size_t blockBytes, ReadFailure& failure) noexcept {
    std::int64_t offset = from;
    for (;;) {
        const ssize_t got = readFully(descriptor, block, blockBytes, offset);
        if (got < 0) {
            failure = fileFailure(RECREAD_E_READ, RECREAD_FILE_DATA, errno != 0 ? errno : EIO);
            return -1;
        }
        if (got == 0) return offset;
        const char* end = block + got;
        bool found = false;
        if (toSeparator && offset + got > stopAt) {
            const char* separator = findSeparator(block + std::max<std::int64_t>(stopAt - offset, 0), end);
            if (separator != nullptr) {
                end = separator + 1;
                found = true;
            }
        }
        if (!scanner.feed(block, end, offset)) {
            failure = scanner.failure;
            return -1;
        }
        offset += end - block;
        if (found || static_cast<std::size_t>(got) < blockBytes) return offset;
    }
}

// The file in rounds of chunks, each chunk read and scanned by a thread of
// its own; a round whose pieces cannot be told apart that way (a token
// longer than the lookahead, a file that changed) is scanned on the calling
// thread instead. The rest of the file after the last separator, and
// anything the file has grown by, is scanned on the calling thread too.
bool scanInChunks(int descriptor, Scanner& scanner, const ParsePlan& plan, std::int64_t fileSize,
                  ReadProgress* progress, std::int64_t& fileEnd, ReadFailure& failure) noexcept {
    const unsigned threads = plan.threads;
    const std::size_t chunks = std::min<std::size_t>(std::size_t{threads} * piecesPerThread, maxPieces);
    const std::size_t chunkBytes = std::clamp<std::size_t>(plan.windowBytes / chunks, 1, maxChunkBytes);
    const std::size_t slotBytes = chunkBytes + lookaheadBytes;
    const std::size_t pieceStart = (std::size_t{threads} * slotBytes + alignof(ScanPiece) - 1) / alignof(ScanPiece) *
                                   alignof(ScanPiece);
    const std::size_t bytes = pieceStart + maxPieces * sizeof(ScanPiece);
    ByteBlock block = allocateBytes(bytes);
    if (!block) {
        failure = memoryFailure(text_memory::dataBlock, bytes);
        return false;
    }
    char* slots = reinterpret_cast<char*>(block.get());
    auto* pieces = reinterpret_cast<ScanPiece*>(block.get() + pieceStart);
    WorkerTeam team(threads);
    std::int64_t offset = 0;  // where the next round starts: just after a separator
    std::int64_t reported = 0;
    while (offset < fileSize) {
        ScanRound round{descriptor, offset, std::min(fileSize, offset + static_cast<std::int64_t>(chunks * chunkBytes)),
                        false, chunkBytes, 0, !scanner.expectingName, slots, slotBytes, pieces};
        round.fileEnd = round.nominalEnd == fileSize;
        round.chunks = static_cast<std::size_t>((round.nominalEnd - offset + static_cast<std::int64_t>(chunkBytes) - 1) /
                                                static_cast<std::int64_t>(chunkBytes));
        for (std::size_t k = 0; k < round.chunks; ++k) new (&pieces[k]) ScanPiece{};
        auto worker = [&](std::size_t slot) noexcept {
            char* memory = slots + slot * slotBytes;
            for (;;) {
                const std::size_t k = round.next.fetch_add(1, std::memory_order_relaxed);
                if (k >= round.chunks || round.serial.load(std::memory_order_relaxed) ||
                    round.readError.load(std::memory_order_relaxed) != 0) {
                    if (k >= round.chunks) return;
                    continue;
                }
                scanChunk(round, k, memory);
            }
        };
        const unsigned used = threadsFor(static_cast<std::size_t>(round.nominalEnd - offset),
                                         std::max(plan.pieceBytes, std::size_t{64}), threads);
        team.run(used, used, worker);
        bool joined = true;
        if (const int error = round.readError.load(); error != 0) {
            failure = fileFailure(RECREAD_E_READ, RECREAD_FILE_DATA, error);
            joined = false;
        } else if (!round.serial.load()) {
            for (std::size_t k = 0; k < round.chunks && joined; ++k) {
                joined = joinPiece(scanner, pieces[k]);
                if (!joined) failure = scanner.failure;
            }
        }
        const bool serial = joined && round.serial.load();
        for (std::size_t k = 0; k < round.chunks; ++k) pieces[k].~ScanPiece();
        if (!joined) return false;
        std::int64_t end = round.end;
        if (serial) {
            end = scanSerially(descriptor, scanner, offset, round.nominalEnd, !round.fileEnd, slots, slotBytes, failure);
            if (end < 0) return false;
        }
        if (round.fileEnd || end <= offset) {
            offset = end;
            break;
        }
        if (!advanceProgress(progress, static_cast<std::uint64_t>(end - reported))) {
            failure = ReadFailure{};
            failure.status = RECREAD_E_CANCELLED;
            return false;
        }
        reported = end;
        offset = end;
    }
    // What follows the last separator, and whatever the file has grown by.
    fileEnd = scanSerially(descriptor, scanner, offset, 0, false, slots, slotBytes, failure);
    if (fileEnd < 0) return false;
    if (!advanceProgress(progress, static_cast<std::uint64_t>(std::max<std::int64_t>(fileEnd - reported, 0)))) {
        failure = ReadFailure{};
        failure.status = RECREAD_E_CANCELLED;
        return false;
    }
    return true;
}

}  // namespace

void DataLineTable::release() noexcept {
    releaseMemoryBlock(entries);
    entries = nullptr;
    count = capacity = 0;
    names.release();
    complete = false;
    file = FileState{};
}

void DataLineTable::swap(DataLineTable& other) noexcept {
    std::swap(entries, other.entries);
    std::swap(count, other.count);
    std::swap(capacity, other.capacity);
    std::swap(names.data, other.names.data);
    std::swap(names.size, other.names.size);
    std::swap(names.capacity, other.names.capacity);
    std::swap(names.failedRequest, other.names.failedRequest);
    std::swap(complete, other.complete);
    std::swap(file, other.file);
}

bool scanDataFile(int descriptor, DataLineTable& table, recread_issue_fn issues, void* user, ReadProgress* progress,
                  ReadFailure& failure, const ParsePlan& plan) noexcept {
    table.release();
    FileState identity;
    if (!openFileState(descriptor, identity)) {
        failure = fileFailure(RECREAD_E_READ, RECREAD_FILE_DATA, errno);
        return false;
    }
    struct stat status {};
    const unsigned threads = std::min(plan.threads, maxWorkerThreads);
    if (issues == nullptr && threads > 1 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(identity.size) >= plan.minimumFileBytes) {
        Scanner scanner(table, nullptr, nullptr);
        ParsePlan used = plan;
        used.threads = threads;
        std::int64_t fileEnd = 0;
        if (!scanInChunks(descriptor, scanner, used, identity.size, progress, fileEnd, failure) ||
            !scanner.finish(fileEnd)) {
            if (scanner.failed) failure = scanner.failure;
            table.release();
            return false;
        }
        table.complete = true;
        table.file = identity;
        return true;
    }
    ByteBlock block = allocateBytes(blockSize);
    if (!block) {
        failure = memoryFailure(text_memory::dataBlock, blockSize);
        return false;
    }
    char* bytes = reinterpret_cast<char*>(block.get());
    Scanner scanner(table, issues, user);
    std::int64_t offset = 0;
    auto fail = [&](const ReadFailure& cause) noexcept {
        failure = cause;
        table.release();
        return false;
    };
    for (;;) {
        ssize_t got = readFully(descriptor, bytes, blockSize, offset);
        if (got < 0) return fail(fileFailure(RECREAD_E_READ, RECREAD_FILE_DATA, errno != 0 ? errno : EIO));
        if (got == 0) break;
        if (!scanner.feed(bytes, bytes + got, offset)) return fail(scanner.failure);
        offset += got;
        if (scanner.stopped) return true;
        if (!advanceProgress(progress, static_cast<std::uint64_t>(got))) {
            ReadFailure stop;
            stop.status = RECREAD_E_CANCELLED;
            return fail(stop);
        }
        if (static_cast<std::size_t>(got) < blockSize) break;
    }
    if (!scanner.finish(offset)) return fail(scanner.failure);
    if (scanner.stopped) return true;
    table.complete = true;
    table.file = identity;
    return true;
}

// ---- The lines of bytes another pass reads ---------------------------------

struct LineCollector::State {
    Scanner scanner;
    ScanPiece* pieces = nullptr;  // room for capacity
    std::size_t capacity = 0;
    bool failed = false;

    explicit State(DataLineTable& table) noexcept : scanner(table, nullptr, nullptr) {}
    ~State() { releaseMemoryBlock(pieces); }
};

LineCollector::LineCollector(DataLineTable& table, const FileState& file) noexcept : table_(table), file_(file) {
    table_.release();
    void* block = obtainMemoryBlock(nullptr, sizeof(State));
    if (block != nullptr) state_ = new (block) State(table_);
}

LineCollector::~LineCollector() {
    if (state_ == nullptr) return;
    state_->~State();
    releaseMemoryBlock(state_);
}

bool LineCollector::usable() const noexcept { return state_ != nullptr && !state_->failed; }

namespace {

// What is left of a collector whose scanner failed: no lines.
void dropLines(DataLineTable& table, bool& failed) noexcept {
    failed = true;
    table.release();
}

}  // namespace

void LineCollector::feed(const char* begin, const char* end, std::int64_t offset) noexcept {
    if (!usable() || begin == end) return;
    if (!state_->scanner.feed(begin, end, offset)) dropLines(table_, state_->failed);
}

bool LineCollector::preparePieces(std::size_t count) noexcept {
    if (!usable()) return false;
    if (count > state_->capacity) {
        void* grown = obtainMemoryBlock(state_->pieces, count * sizeof(ScanPiece));
        if (grown == nullptr) {
            dropLines(table_, state_->failed);
            return false;
        }
        state_->pieces = static_cast<ScanPiece*>(grown);
        state_->capacity = count;
    }
    for (std::size_t k = 0; k < count; ++k) new (&state_->pieces[k]) ScanPiece{};
    return true;
}

void LineCollector::scanPiece(std::size_t index, const char* begin, const char* end, std::int64_t offset) noexcept {
    ScanPiece& piece = state_->pieces[index];
    piece.begin = begin;
    piece.end = end;
    piece.offset = offset;
    piece.endOffset = offset + (end - begin);
    // The first piece goes on from where the bytes before it left the scan,
    // which may be within a token (one the parser skipped over without
    // collecting it): that piece is then fed on the calling thread.
    const Scanner& before = state_->scanner;
    if (index == 0 && (before.pending || (before.expectingName && before.name.size > 0))) {
        piece.serial = true;
        return;
    }
    piece.midLine = index == 0 ? !before.expectingName : begin[-1] == ' ';
    if (begin < end) ::scanPiece(piece);
}

void LineCollector::joinPieces(std::size_t count) noexcept {
    for (std::size_t k = 0; k < count; ++k) {
        ScanPiece& piece = state_->pieces[k];
        if (piece.serial) {
            feed(piece.begin, piece.end, piece.offset);
        } else if (!state_->failed && !joinPiece(state_->scanner, piece)) {
            dropLines(table_, state_->failed);
        }
        state_->pieces[k].~ScanPiece();
    }
}

void LineCollector::finish(std::int64_t fileEnd) noexcept {
    if (!usable()) return;
    if (!state_->scanner.finish(fileEnd)) {
        dropLines(table_, state_->failed);
        return;
    }
    table_.complete = true;
    table_.file = file_;
}
