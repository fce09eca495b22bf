#include "text_header.h"

#include <cerrno>
#include <cstring>

#include "core/input_file.h"
#include "runtime/ascii_case.h"
#include "text_failures.h"

namespace {

constexpr std::size_t blockSize = std::size_t{16} << 10;
// A line is read up to its line feed or up to this many characters; the rest
// of a longer line is read as the next line.
constexpr std::size_t lineLimit = 4095;

// Bytes of a file as text mode shows them: a carriage return directly before
// a line feed is not seen; every other byte is.
struct TextModeReader {
    int descriptor;
    char* block;
    std::size_t position = 0;
    std::size_t length = 0;
    int error = 0;  // errno of a failed read

    bool refill() noexcept {
        position = 0;
        length = 0;
        if (error != 0) return false;
        ssize_t got = readSome(descriptor, block, blockSize);
        if (got < 0) {
            error = errno != 0 ? errno : EIO;
            return false;
        }
        length = static_cast<std::size_t>(got);
        return length > 0;
    }
    // The next raw byte, or -1 at the end of the file.
    int raw() noexcept {
        if (position == length && !refill()) return -1;
        return static_cast<unsigned char>(block[position++]);
    }
    int next() noexcept {
        int byte = raw();
        if (byte != '\r') return byte;
        if (position == length && !refill()) return byte;
        if (block[position] == '\n') {
            ++position;
            return '\n';
        }
        return byte;
    }
};

bool equalsKey(const char* key, std::size_t length, const char* name) noexcept {
    return equalsAsciiFolded(key, length, name, std::strlen(name));
}

bool isCSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal integer as the C library reads one: leading white space, an
// optional sign, digits up to the first non-digit; no digits give 0. A value
// beyond the signed 32-bit range counts as absent and also gives 0.
std::int32_t headerInteger(const char* text, std::size_t length) noexcept {
    std::size_t i = 0;
    while (i < length && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL) return 0;
    }
    if (negative) value = -value;
    if (value > 2147483647LL || value < -2147483648LL) return 0;
    return static_cast<std::int32_t>(value);
}

// One header line as read (line feed included when there was one). False,
// with failure set, when memory for the data file name runs out.
bool applyLine(const char* line, std::size_t length, HeaderInfo& info, ReadFailure& failure) noexcept {
    // The line is text: a NUL byte ends it.
    length = strnlen(line, length);
    // Pieces between equals signs; runs count once, leading ones are skipped.
    std::size_t i = 0;
    while (i < length && line[i] == '=') ++i;
    std::size_t keyStart = i;
    while (i < length && line[i] != '=') ++i;
    std::size_t keyEnd = i;
    while (i < length && line[i] == '=') ++i;
    if (keyStart == keyEnd || i == length) return true;  // fewer than two pieces
    std::size_t valueStart = i;
    while (i < length && line[i] != '=') ++i;
    std::size_t valueEnd = i;
    if (valueEnd == length && line[valueEnd - 1] == '\n') --valueEnd;

    const char* key = line + keyStart;
    std::size_t keyLength = keyEnd - keyStart;
    const char* value = line + valueStart;
    std::size_t valueLength = valueEnd - valueStart;
    if (equalsKey(key, keyLength, text_keys::numberOfChannels)) {
        info.channelCount = headerInteger(value, valueLength);
    } else if (equalsKey(key, keyLength, text_keys::dataPoints)) {
        info.dataPoints = headerInteger(value, valueLength);
    } else if (equalsKey(key, keyLength, text_keys::samplingInterval)) {
        info.samplingInterval = headerInteger(value, valueLength);
    } else if (equalsKey(key, keyLength, text_keys::dataFile)) {
        info.dataFileName.size = 0;
        if (!info.dataFileName.append(value, valueLength)) {
            failure = memoryFailure(text_memory::dataFileName, info.dataFileName.failedRequest);
            return false;
        }
        info.hasDataFile = true;
    }
    // DataFormat and every other key change nothing.
    return true;
}

// Every line of the header applied to info; false with failure set.
bool readLines(const char* headerFileName, HeaderInfo& info, ReadFailure& failure) noexcept {
    InputFile header(openInputFile(headerFileName, RECREAD_FILE_HEADER, failure));
    if (!header.isOpen()) return false;
    ByteBuffer block;
    if (!block.reserve(blockSize)) {
        failure = memoryFailure(text_memory::headerBlock, block.failedRequest);
        return false;
    }
    TextModeReader reader{header.descriptor, block.data};
    char line[lineLimit + 1];
    std::size_t length = 0;
    for (;;) {
        int byte = reader.next();
        if (byte < 0) break;
        line[length++] = static_cast<char>(byte);
        if (byte == '\n' || length == lineLimit) {
            if (!applyLine(line, length, info, failure)) return false;
            length = 0;
        }
    }
    if (reader.error != 0) {
        failure = fileFailure(RECREAD_E_READ, RECREAD_FILE_HEADER, reader.error);
        return false;
    }
    return length == 0 || applyLine(line, length, info, failure);
}

// The header's directory (up to and including its last "\" or "/") followed
// by the DataFile value; false with failure set.
bool buildDataPath(const char* headerFileName, HeaderInfo& info, ReadFailure& failure) noexcept {
    std::size_t directoryLength = 0;
    for (std::size_t i = 0; headerFileName[i] != '\0'; ++i) {
        if (headerFileName[i] == '\\' || headerFileName[i] == '/') directoryLength = i + 1;
    }
    info.dataPath.size = 0;
    info.directoryLength = directoryLength;
    if (info.dataPath.append(headerFileName, directoryLength) &&
        info.dataPath.append(info.dataFileName.data, info.dataFileName.size) && info.dataPath.push('\0')) {
        return true;
    }
    failure = memoryFailure(text_memory::dataPath, info.dataPath.failedRequest);
    return false;
}

}  // namespace

bool readHeaderFile(const char* headerFileName, HeaderInfo& info, ReadFailure& failure) noexcept {
    if (!readLines(headerFileName, info, failure)) return false;
    if (!info.hasDataFile) {
        failure = keyFailure(RECREAD_E_NO_DATA_FILE, text_keys::dataFile);
        return false;
    }
    if (info.samplingInterval == 0) {
        failure = keyFailure(RECREAD_E_SAMPLING_INTERVAL, text_keys::samplingInterval);
        return false;
    }
    if (info.dataPoints <= 0) {
        failure = keyFailure(RECREAD_E_DATA_POINTS, text_keys::dataPoints);
        return false;
    }
    if (info.channelCount <= 0) {
        failure = keyFailure(RECREAD_E_NUMBER_OF_CHANNELS, text_keys::numberOfChannels);
        return false;
    }
    return buildDataPath(headerFileName, info, failure);
}
