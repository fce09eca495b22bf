// libFuzzer target: any bytes as a binary recording, through all three
// calls, as the host makes them. A fatal error is a normal outcome; a crash,
// a sanitizer report or a matrix left behind is a finding.
//
// Input: 8 bytes of call parameters, then the recording. Bytes 0-3 are the
// window's skip (little-endian), 4-5 its count + 100 (so that small and
// negative counts occur), bit 0 of byte 6 picks the host's error mode and
// bit 0 of byte 7 adds a full read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "binrec/binrec.h"
#include "memory_file.h"
#include "standalone/standalone_host.h"

namespace {

std::string console;

template <class F>
void callAndRelease(F call) {
    mxArray* result = nullptr;
    auto body = [&] { result = call(); };
    standalone::CallOutcome outcome = standalone::invoke(body);
    if (!outcome.failed && result != nullptr) mxDestroyArray(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile recording("recording");
    if (size < 8) return 0;
    std::int32_t skip = static_cast<std::int32_t>(static_cast<std::uint32_t>(data[0]) | (data[1] << 8) | (data[2] << 16) |
                                                  (static_cast<std::uint32_t>(data[3]) << 24));
    std::int32_t count = static_cast<std::int32_t>(data[4] | (data[5] << 8)) - 100;
    recording.assign(data + 8, size - 8);

    console.clear();
    standalone::captureConsole(&console);
    std::size_t live = standalone::liveMatrices();
    std::size_t mapped = standalone::liveMappings();
    standalone::setErrorMode((data[6] & 1) != 0 ? standalone::ErrorMode::jump : standalone::ErrorMode::exception);
    const char* path = recording.path().c_str();
    callAndRelease([&] { return getFileInfo(path); });
    callAndRelease([&] { return readFileEx(path, skip, count); });
    if ((data[7] & 1) != 0) callAndRelease([&] { return readFile(path, nullptr); });
    standalone::captureConsole(nullptr);
    if (standalone::liveMatrices() != live || standalone::liveMappings() != mapped) std::abort();
    return 0;
}
