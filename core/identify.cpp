// What a file holds, from its name and its first bytes.
#include <cstring>

#include <string>

#include <recread.h>

#include "core/binary/recording_layout.h"
#include "core/text/text_header.h"
#include "runtime/ascii_case.h"
#include "runtime/input_identity.h"

namespace {

// The bytes looked at for a text header's first line.
constexpr std::size_t sniffBytes = 4096;

// The length is tested first, so that a name shorter than the four characters of the extension
// never yields a pointer before its start.
bool endsWithHeaderExtension(const char* path) noexcept {
    static constexpr char extension[] = ".hdr";
    const std::size_t length = std::strlen(path);
    const std::size_t extensionLength = sizeof extension - 1;
    return length >= extensionLength &&
           equalsAsciiFolded(path + length - extensionLength, extensionLength, extension, extensionLength);
}

// A line that, after any leading "=", starts with one of the header's keys and "=".
bool startsWithHeaderKey(const char* line, std::size_t length) noexcept {
    static const char* const keys[] = {"DataFormat", "NumberOfChannels", "DataPoints", "SamplingInterval", "DataFile"};
    std::size_t start = 0;
    while (start < length && line[start] == '=') ++start;
    if (start == length) return false;
    const void* equals = std::memchr(line + start, '=', length - start);
    if (equals == nullptr) return false;
    // The key is everything up to the first "=" after the leading ones: "==DataPoints=1000" gives
    // the 10 characters "DataPoints". A blank before the "=" counts as part of the key, so
    // "DataPoints =1000" does not match.
    const std::size_t keyLength = static_cast<std::size_t>(static_cast<const char*>(equals) - (line + start));
    for (const char* key : keys) {
        if (equalsAsciiFolded(line + start, keyLength, key, std::strlen(key))) return true;
    }
    return false;
}

// The first line that is no [section] line starts with a header key.
bool looksLikeTextHeader(const char* text, std::size_t length) noexcept {
    std::size_t position = 0;
    while (position < length) {
        const void* feed = std::memchr(text + position, '\n', length - position);
        const std::size_t end =
              feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text) : length;
        // Without a line feed, the line runs to the end of the bytes given, so a long line may be
        // judged by its beginning alone. A carriage return before the feed is not part of the
        // line.
        std::size_t lineLength = end - position;
        if (lineLength > 0 && text[position + lineLength - 1] == '\r') --lineLength;
        if (lineLength > 0 && text[position] == '[') {
            position = feed != nullptr ? end + 1 : length;
            continue;
        }
        // The first line that is not a section decides, whatever follows it. An empty line is not
        // skipped and gives false.
        return startsWithHeaderKey(text + position, lineLength);
    }
    return false;
}

bool isSeparator(char c) noexcept {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The header of path's name beside it names path (the same file) as its data file.
bool isDataFileOfHeaderBeside(const char* path) noexcept {
    try {
        const std::string name(path);
        std::size_t nameStart = name.size();
        while (nameStart > 0 && !isSeparator(name[nameStart - 1])) --nameStart;
        const std::size_t dot = name.rfind('.');
        const std::string stem = dot != std::string::npos && dot > nameStart ? name.substr(0, dot) : name;
        for (const char* extension : {".hdr", ".HDR"}) {
            const std::string header = stem + extension;
            HeaderInfo info;
            ReadFailure failure;
            const char* dataPath = nullptr;
            if (readHeaderFile(header.c_str(), info, failure) && (dataPath = info.dataPath.data) != nullptr &&
                refersToInputFile(path, &dataPath, 1))
                return true;
        }
        return false;
    } catch (...) {  // no memory for the header's name: nothing can be told
        return false;
    }
}

}  // namespace

extern "C" {

RECREAD_API int recread_identify(const char* path) {
    if (path == nullptr) return RECREAD_KIND_UNKNOWN;
    if (endsWithHeaderExtension(path)) return RECREAD_KIND_TEXT_HEADER;
    RecordingInput input;
    if (input.open(path).failed()) return RECREAD_KIND_UNKNOWN;
    char start[sniffBytes];
    const std::size_t length =
          input.size() < static_cast<std::int64_t>(sniffBytes) ? static_cast<std::size_t>(input.size()) : sniffBytes;
    int error = 0;
    if (length > 0 && input.readAt(start, length, 0, &error) && looksLikeTextHeader(start, length)) {
        return RECREAD_KIND_TEXT_HEADER;
    }
    RecordingLayout layout;
    if (!readRecordingLayout(input, layout).failed()) return RECREAD_KIND_BINARY;
    return isDataFileOfHeaderBeside(path) ? RECREAD_KIND_TEXT_DATA : RECREAD_KIND_UNKNOWN;
}

}  // extern "C"
