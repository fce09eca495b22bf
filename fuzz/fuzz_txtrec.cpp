// libFuzzer target: any bytes as a text recording. The input is cut into
// header lines, the data file and a channel list at the first two 0x00 bytes.
//
// The header starts with lines asking for a small matrix, which the fuzzed
// lines may override within bounds (larger sizes only make runs slow), and
// ends with the DataFile line naming the in-memory data file, so that no
// other file is ever read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory_file.h"
#include "standalone/standalone_host.h"
#include "txtrec/txtrec.h"

namespace {

// Values a fuzzed header may give the sizes: larger ones are skipped as inputs.
constexpr long maxDataPoints = 4096;
constexpr long maxChannels = 256;

bool keyIs(const char* key, std::size_t length, const char* name) {
    if (std::strlen(name) != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = key[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (c != name[i]) return false;
    }
    return true;
}

// True when some line sets DataPoints or NumberOfChannels beyond the bounds
// (a loose reading: it may skip a harmless input, never let a large one in).
// Lines are cut as the reader cuts them: at a line feed or after 4095 bytes.
bool asksForTooMuch(const char* text, std::size_t size) {
    std::size_t start = 0;
    while (start < size) {
        std::size_t end = start;
        while (end < size && end - start < 4095 && text[end] != '\n') ++end;
        std::size_t i = start;
        while (i < end && text[i] == '=') ++i;
        std::size_t keyStart = i;
        while (i < end && text[i] != '=') ++i;
        std::size_t keyLength = i - keyStart;
        while (i < end && text[i] == '=') ++i;
        bool points = keyIs(text + keyStart, keyLength, "datapoints");
        bool channels = keyIs(text + keyStart, keyLength, "numberofchannels");
        if (points || channels) {
            while (i < end && std::strchr(" \t\v\f\r+-", text[i]) != nullptr && text[i] != '\0') ++i;
            long value = 0;
            while (i < end && text[i] >= '0' && text[i] <= '9' && value <= maxDataPoints) value = value * 10 + (text[i++] - '0');
            if (value > (points ? maxDataPoints : maxChannels)) return true;
        }
        start = end < size && text[end] == '\n' ? end + 1 : end;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile headerFile("header");
    static MemoryFile dataFile("data");
    const char* text = reinterpret_cast<const char*>(data);
    const char* end = text + size;
    const char* cut1 = static_cast<const char*>(std::memchr(text, 0, size));
    if (cut1 == nullptr) return 0;
    const char* cut2 = static_cast<const char*>(std::memchr(cut1 + 1, 0, static_cast<std::size_t>(end - cut1 - 1)));
    if (cut2 == nullptr) cut2 = end;
    std::size_t headerSize = static_cast<std::size_t>(cut1 - text);
    if (asksForTooMuch(text, headerSize)) return 0;

    std::string header = "DataPoints=64\nNumberOfChannels=8\nSamplingInterval=1000\n";
    header.append(text, headerSize);
    header += "\nDataFile=" + dataFile.name() + "\n";
    headerFile.assign(header.data(), header.size());
    dataFile.assign(cut1 + 1, static_cast<std::size_t>(cut2 - cut1 - 1));
    std::string list = cut2 < end ? std::string(cut2 + 1, end) : std::string();
    const char* channelList = cut2 < end ? list.c_str() : nullptr;

    std::size_t live = standalone::liveMatrices();
    std::size_t mapped = standalone::liveMappings();
    standalone::setErrorMode((size & 1) != 0 ? standalone::ErrorMode::jump : standalone::ErrorMode::exception);
    mxArray* result = nullptr;
    auto body = [&] { result = readFile(headerFile.path().c_str(), nullptr, channelList); };
    standalone::CallOutcome outcome = standalone::invoke(body);
    if (!outcome.failed && result != nullptr) mxDestroyArray(result);
    if (standalone::liveMatrices() != live || standalone::liveMappings() != mapped) std::abort();
    return 0;
}
