/*
 * Goes through a text recording's data file once and records, for each line with a name or values,
 * its number, offset, name and count of values. scanDataFile reads the file block by block and
 * feeds a Scanner, whose state outlives a block, so names, values and lines may cross block ends;
 * finish then closes the last line. Without an issue callback values are merely counted, with one
 * each value is also collected and checked. The table gets its file identity and is marked
 * complete only when the whole file has passed.
 */
#include "data_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data_parser.h"
#include "input_file.h"
#include "runtime/large_buffer.h"
#include "runtime/reader_memory.h"
#include "text_failures.h"
#include "token_counting.h"

#ifdef _WIN32
#include "runtime/platform_windows.h"
#endif

namespace {

constexpr std::size_t blockSize = std::size_t{256} << 10;
// Bytes of a token an issue shows.
constexpr std::size_t issueTextBytes = 40;

bool isTabBlank(char c) noexcept { return c == '\t' || c == '\v' || c == '\f'; }

// The whole text is one number as the reader reads numbers: an optional
// sign, digits with an optional fraction, at least one digit, an optional
// exponent with at least one digit.
bool isWholeNumber(const char* text, std::size_t n) noexcept {
    // "-1.5e3" passes with two digits and one exponent digit, as does "5."; "." and "1e" fail for
    // want of a digit. A decimal comma has become a point before the text gets here.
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

// When a method returns false, failure holds the cause. A stop asked for by the callback is no
// failure: feed still returns true, and the caller has to look at stopped.
struct Scanner {
    DataLineTable& table;
    recread_issue_fn issues;
    void* user;
    ReadFailure failure;
    bool failed = false;
    bool stopped = false;  // the issue callback asked to stop

    std::int64_t lineNumber = 1;
    std::int64_t lineOffset = 0;
    // Kept up past the name only when there is a callback, since only issues use it.
    std::int64_t column = 0;  // bytes of the current line passed
    bool expectingName = true;
    // Set once a blank or the file's end closes a non-empty name; a line feed straight after the
    // name leaves it false.
    bool named = false;
    ByteBuffer name;
    std::int64_t values = 0;
    bool pending = false;  // a non-empty value token is being passed
    // Looking at values (with issues only).
    ByteBuffer token;
    std::int64_t tokenColumn = 0;
    std::int64_t tokensInLine = 0;

    Scanner(DataLineTable& lines, recread_issue_fn callback, void* context) noexcept
        : table(lines), issues(callback), user(context) {}

    bool fail(const ReadFailure& cause) noexcept {
        failure = cause;
        failed = true;
        return false;
    }

    // The buffer never exceeds tokenLimit, so the subtraction cannot wrap. With 1048570 bytes
    // held, 6 of 10 more are kept and the rest are dropped without an error.
    bool appendBounded(ByteBuffer& buffer, const char* bytes, std::size_t count) noexcept {
        if (buffer.append(bytes, std::min(count, tokenLimit - buffer.size))) return true;
        return fail(memoryFailure(text_memory::tokenBuffer, buffer.failedRequest));
    }

    void report(int kind) noexcept {
        if (stopped) return;
        // The issue points into the token buffer, which is reused for the next value, so its text
        // holds only during the callback.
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
        // Tabs at either end are already trimmed, so a tab found here stands between other bytes,
        // as in "1<tab>2". A token of tabs alone has an empty core and is reported as not a
        // number.
        if (std::any_of(core, core + length, isTabBlank)) {
            report(RECREAD_ISSUE_TAB_SEPARATED);
        } else if (!isWholeNumber(core, length)) {
            report(RECREAD_ISSUE_NOT_A_NUMBER);
        }
    }

    bool addLine() noexcept {
        if (table.count == table.capacity) {
            std::size_t grown = table.capacity < 16 ? 16 : table.capacity * 2;
            // Checked before the multiplication below, which could otherwise wrap and ask for too
            // small a block.
            if (grown > static_cast<std::size_t>(-1) / sizeof(DataLineEntry)) {
                noteAllocationUnavailable();
                return fail(memoryFailure(text_memory::lineTable, static_cast<std::size_t>(-1)));
            }
            void* moved = obtainMemoryBlock(table.entries, grown * sizeof(DataLineEntry));
            if (moved == nullptr) return fail(memoryFailure(text_memory::lineTable, grown * sizeof(DataLineEntry)));
            // Replaced only after success: until then the table keeps its old block, which release
            // gives back.
            table.entries = static_cast<DataLineEntry*>(moved);
            table.capacity = grown;
        }
        // Made before the name is appended, so names.size is where the name will start: after "Fz"
        // at 0, "Cz" gets 2. An offset stays right when the names buffer moves as it grows.
        DataLineEntry entry{lineNumber, lineOffset, table.names.size, named ? name.size : 0, values, named};
        if (named && !table.names.append(name.data, name.size)) {
            return fail(memoryFailure(text_memory::lineTable, table.names.failedRequest));
        }
        table.entries[table.count++] = entry;
        return true;
    }

    // The line ends; the next one starts at nextOffset.
    bool endLine(std::int64_t nextOffset) noexcept {
        // Must come before the resets below. A line with neither name nor values gets no entry but
        // still counts, so a blank second line leaves entries numbered 1 and 3.
        if ((named || values > 0) && !addLine()) return false;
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
            // pending goes in and out, so a value cut by a block's end counts once, when its blank
            // arrives.
            values += static_cast<std::int64_t>(countBlankEndedTokens(p, end, pending));
            return;
        }
        for (; p < end; ++p) {
            if (*p == ' ') {
                // Adds 1 only after a value byte, so a run of blanks counts no empty values. A
                // carriage return neither starts nor ends a value.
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
        // File offset of a place in this block: with the block at 262144 and a line feed at its
        // index 9, the next line starts at 262154.
        auto positionOf = [&](const char* at) { return offset + (at - start); };
        while (p < end && !stopped) {
            if (expectingName) {
                const char* q = p;
                while (q < end && !isTokenControl(*q)) ++q;
                if (!appendBounded(name, p, static_cast<std::size_t>(q - p))) return false;
                column += q - p;
                p = q;
                // The name goes on in the next block; expectingName stays true and the bytes so
                // far stay in name.
                if (p == end) break;
                const char c = *p++;
                ++column;
                if (c == '\n') {
                    if (!endLine(positionOf(p))) return false;
                } else if (c == ',') {
                    // The parser turns commas into points in names too, so the recorded name
                    // matches the one it looks up.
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
                // A value still pending at the line feed is not counted: endLine clears it, just
                // as the parser discards it.
                if (found != nullptr && !endLine(positionOf(++p))) return false;
                continue;
            }
            const char* q = p;
            while (q < end && !isTokenControl(*q)) ++q;
            if (q > p) {
                // Set at the value's first byte only, so one that goes on after a block's end or a
                // carriage return keeps its start. In "Fz 12 " three bytes have passed, so the
                // column is 4.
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
                    // A value ended by a line feed instead of a blank is not stored by the reader,
                    // so it is reported and left out of values.
                    if (pending) {
                        ++tokensInLine;
                        report(RECREAD_ISSUE_DROPPED);
                    }
                    if (!endLine(positionOf(p))) return false;
                    break;
                case '\r':
                    break;
                case ',':
                    // column already includes the comma here, so unlike above nothing is added.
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
        // A file ending in a line feed arrives here with an empty name, and endLine then adds no
        // entry.
        if (expectingName) {
            expectingName = false;
            named = name.size > 0;
        } else if (pending) {
            // Unlike a value before a line feed, the last one counts without a blank.
            ++values;
            if (issues != nullptr) {
                ++tokensInLine;
                checkValue();
            }
        }
        return endLine(fileEnd);
    }
};

}  // namespace

bool identifyFile(int descriptor, FileIdentity& identity) noexcept {
#ifdef _WIN32
    // Windows has no inode numbers: the volume and the file's index on it name the file.
    WindowsFileIdentity file;
    if (!windowsIdentifyDescriptor(descriptor, file)) return false;
    identity.device = file.volume;
    identity.inode = file.index;
    identity.size = file.size;
    identity.modifiedSeconds = file.writeSeconds;
    identity.modifiedNanoseconds = file.writeNanoseconds;
    return true;
#else
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return false;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.modifiedNanoseconds = status.st_mtim.tv_nsec;
    return true;
#endif
}

// Clearing complete and file as well keeps an emptied table from passing for the lines of a file.
void DataLineTable::release() noexcept {
    releaseMemoryBlock(entries);
    entries = nullptr;
    count = capacity = 0;
    names.release();
    complete = false;
    file = FileIdentity{};
}

bool scanDataFile(int descriptor, DataLineTable& table, recread_issue_fn issues, void* user, ReadProgress* progress,
                  ReadFailure& failure) noexcept {
    table.release();
    // Taken before the first read, so a change made during the scan leaves the table with the
    // earlier state, not the changed one.
    FileIdentity identity;
    if (!identifyFile(descriptor, identity)) {
        failure = fileFailure(RECREAD_E_READ, RECREAD_FILE_DATA, errno);
        return false;
    }
    ByteBlock block = allocateBytes(blockSize);
    if (!block) {
        failure = memoryFailure(text_memory::dataBlock, blockSize);
        return false;
    }
    char* bytes = reinterpret_cast<char*>(block.get());
    Scanner scanner(table, issues, user);
    std::int64_t offset = 0;
    // Every failure once reading has begun goes through here, so the caller never gets a partly
    // filled table with false.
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
        // True without complete: the lines recorded before the stop stay in the table, but it does
        // not count as a whole scan.
        if (scanner.stopped) return true;
        if (!advanceProgress(progress, static_cast<std::uint64_t>(got))) {
            ReadFailure stop;
            stop.status = RECREAD_E_CANCELLED;
            return fail(stop);
        }
        // A short block is taken as the file's end: 300000 bytes need two reads, 262144 and 37856.
        // A file of exactly 262144 bytes ends at the next read, which gives 0.
        if (static_cast<std::size_t>(got) < blockSize) break;
    }
    if (!scanner.finish(offset)) return fail(scanner.failure);
    // Checking the last value in finish can also make the callback ask to stop.
    if (scanner.stopped) return true;
    table.complete = true;
    table.file = identity;
    return true;
}
