#include "data_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "data_parser.h"
#include "input_file.h"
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
    std::int64_t offset;  // of begin in the file
    bool midLine;         // it starts among a line's values, after a blank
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
        scanner.lineOffset = piece.offset + (piece.end - piece.begin);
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

// Scans [begin, end), which starts where the scanner holds no token and ends
// just after a blank or a line feed, at file offset offset, by up to
// plan.threads threads of team.
bool scanPieces(Scanner& scanner, const char* begin, const char* end, std::int64_t offset, const ParsePlan& plan,
                WorkerTeam& team, ScanPiece* pieces) noexcept {
    const std::size_t length = static_cast<std::size_t>(end - begin);
    std::size_t wanted = std::min<std::size_t>(std::size_t{plan.threads} * piecesPerThread, maxPieces);
    wanted = std::max<std::size_t>(1, std::min(wanted, length / std::max<std::size_t>(plan.pieceBytes, 1)));
    const char* ends[maxPieces];
    const std::size_t count = cutAtSeparators(begin, end, wanted, ends);
    if (count < 2) return scanner.feed(begin, end, offset);
    for (std::size_t i = 0; i < count; ++i) {
        ScanPiece& piece = *new (&pieces[i]) ScanPiece{};
        piece.begin = i == 0 ? begin : ends[i - 1];
        piece.end = ends[i];
        piece.offset = offset + (piece.begin - begin);
        piece.midLine = i == 0 ? !scanner.expectingName : piece.begin[-1] == ' ';
    }
    auto scan = [&](std::size_t i) noexcept { scanPiece(pieces[i]); };
    team.run(count, threadsFor(length, std::max(plan.pieceBytes, std::size_t{64}), plan.threads), scan);
    bool joined = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (joined) joined = joinPiece(scanner, pieces[i]);
        pieces[i].~ScanPiece();
    }
    return joined;
}

// The file in windows; the unfinished token at a window's end is carried
// into the next, or, when it is longer than the plan's carry, scanned on the
// calling thread together with the rest of it in the next window.
bool scanInWindows(int descriptor, Scanner& scanner, const ParsePlan& plan, ReadProgress* progress,
                   std::int64_t& fileEnd, ReadFailure& failure) noexcept {
    const std::size_t windowBytes = std::clamp<std::size_t>(plan.windowBytes, 1, maxWindowBytes);
    const std::size_t bufferBytes = windowBytes + plan.carryBytes;
    const std::size_t pieceBytes = maxPieces * sizeof(ScanPiece);
    ByteBlock block = allocateBytes(bufferBytes + pieceBytes + alignof(ScanPiece));
    if (!block) {
        failure = memoryFailure(text_memory::dataBlock, bufferBytes + pieceBytes + alignof(ScanPiece));
        return false;
    }
    char* buffer = reinterpret_cast<char*>(block.get());
    const std::size_t pieceStart = (bufferBytes + alignof(ScanPiece) - 1) / alignof(ScanPiece) * alignof(ScanPiece);
    auto* pieces = reinterpret_cast<ScanPiece*>(block.get() + pieceStart);
    WorkerTeam team(plan.threads);
    std::size_t carried = 0;
    std::int64_t offset = 0;  // of the next byte to read
    bool inToken = false;     // a token was being scanned on the calling thread
    for (;;) {
        int error = 0;
        const long long got = readWindow(descriptor, offset, buffer + carried, windowBytes, plan.threads, team, error);
        if (got < 0) {
            failure = fileFailure(RECREAD_E_READ, RECREAD_FILE_DATA, error);
            return false;
        }
        const bool last = static_cast<std::size_t>(got) < windowBytes;
        const char* p = buffer;
        const char* const end = buffer + carried + static_cast<std::size_t>(got);
        // The file offset of buffer[0].
        const std::int64_t base = offset - static_cast<std::int64_t>(carried);
        offset += got;
        carried = 0;
        auto at = [&](const char* q) { return base + (q - buffer); };
        if (inToken) {
            const char* stop = afterSeparator(p, end);
            if (!scanner.feed(p, stop, at(p))) {
                failure = scanner.failure;
                return false;
            }
            // Still in it when the window holds no separator.
            inToken = stop == p || (stop[-1] != ' ' && stop[-1] != '\n');
            p = stop;
        }
        if (p < end) {
            if (const char* stop = afterLastSeparator(p, end); stop != nullptr) {
                if (!scanPieces(scanner, p, stop, at(p), plan, team, pieces)) {
                    failure = scanner.failure;
                    return false;
                }
                p = stop;
            }
            const std::size_t tail = static_cast<std::size_t>(end - p);
            if (!last && tail <= plan.carryBytes) {
                std::memmove(buffer, p, tail);
                carried = tail;
            } else {
                if (!scanner.feed(p, end, at(p))) {
                    failure = scanner.failure;
                    return false;
                }
                inToken = tail > 0;
            }
        }
        if (!advanceProgress(progress, static_cast<std::uint64_t>(got))) {
            failure = ReadFailure{};
            failure.status = RECREAD_E_CANCELLED;
            return false;
        }
        if (last) {
            fileEnd = offset;
            return true;
        }
    }
}

}  // namespace

bool identifyFile(int descriptor, FileIdentity& identity) noexcept {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return false;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.modifiedNanoseconds = status.st_mtim.tv_nsec;
    return true;
}

void DataLineTable::release() noexcept {
    releaseMemoryBlock(entries);
    entries = nullptr;
    count = capacity = 0;
    names.release();
    complete = false;
    file = FileIdentity{};
}

bool scanDataFile(int descriptor, DataLineTable& table, recread_issue_fn issues, void* user, ReadProgress* progress,
                  ReadFailure& failure, const ParsePlan& plan) noexcept {
    table.release();
    FileIdentity identity;
    if (!identifyFile(descriptor, identity)) {
        failure = fileFailure(RECREAD_E_READ, RECREAD_FILE_DATA, errno);
        return false;
    }
    struct stat status {};
    const unsigned threads = std::min(plan.threads, maxWorkerThreads);
    if (issues == nullptr && threads > 1 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) >= plan.minimumFileBytes) {
        Scanner scanner(table, nullptr, nullptr);
        ParsePlan used = plan;
        used.threads = threads;
        std::int64_t fileEnd = 0;
        if (!scanInWindows(descriptor, scanner, used, progress, fileEnd, failure) || !scanner.finish(fileEnd)) {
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
