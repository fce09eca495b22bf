// libFuzzer target: any bytes as a binary recording, through all three
// calls, as the host makes them. A fatal error is a normal outcome; a crash,
// a sanitizer report or a matrix left behind is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "binrec/binrec.h"
#include "standalone/standalone_host.h"

namespace {

const std::string& recordingPath() {
    static const std::string path = "/tmp/fuzz-binrec-" + std::to_string(getpid()) + ".bin";
    return path;
}

template <class F>
void callAndRelease(F call) {
    mxArray* result = nullptr;
    auto body = [&] { result = call(); };
    standalone::CallOutcome outcome = standalone::invoke(body);
    if (!outcome.failed && result != nullptr) mxDestroyArray(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool quiet = [] {
        standalone::setConsole(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    // Keep the rows small enough that a run stays quick: the first 8 bytes pick the window.
    if (size < 8) return 0;
    std::int32_t skip = static_cast<std::int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24));
    std::int32_t count = static_cast<std::int32_t>(data[4] | (data[5] << 8)) - 100;
    std::FILE* file = std::fopen(recordingPath().c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data + 8, 1, size - 8, file);
    std::fclose(file);

    std::size_t live = standalone::liveMatrices();
    standalone::setErrorMode((data[6] & 1) != 0 ? standalone::ErrorMode::jump : standalone::ErrorMode::exception);
    const char* path = recordingPath().c_str();
    callAndRelease([&] { return getFileInfo(path); });
    callAndRelease([&] { return readFileEx(path, skip, count); });
    if ((data[7] & 1) != 0) callAndRelease([&] { return readFile(path, nullptr); });
    if (standalone::liveMatrices() != live) std::abort();
    return 0;
}
