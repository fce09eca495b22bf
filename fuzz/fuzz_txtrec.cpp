// libFuzzer target: any bytes as a text recording. The input is cut into a
// header, a data file and a channel list at the first two 0x00 bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "standalone/standalone_host.h"
#include "txtrec/txtrec.h"

namespace {

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        std::string path = "/tmp/fuzz-txtrec-" + std::to_string(getpid());
        mkdir(path.c_str(), 0700);
        return path;
    }();
    const std::uint8_t* end = data + size;
    const std::uint8_t* cut1 = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    if (cut1 == nullptr) return 0;
    const std::uint8_t* cut2 = static_cast<const std::uint8_t*>(std::memchr(cut1 + 1, 0, end - cut1 - 1));
    if (cut2 == nullptr) cut2 = end;

    // The header always names the data file "x.dat" beside it, and asks for a bounded matrix.
    std::string header = "DataFile=x.dat\nDataPoints=64\nNumberOfChannels=8\nSamplingInterval=1000\n";
    header.append(reinterpret_cast<const char*>(data), cut1 - data);
    std::string headerPath = folder + "/rec.hdr";
    writeFile(headerPath, reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    writeFile(folder + "/x.dat", cut1 + 1, cut2 - cut1 - 1);
    std::string list = cut2 < end ? std::string(reinterpret_cast<const char*>(cut2 + 1), end - cut2 - 1) : std::string();
    const char* channelList = cut2 < end ? list.c_str() : nullptr;

    std::size_t live = standalone::liveMatrices();
    mxArray* result = nullptr;
    auto body = [&] { result = readFile(headerPath.c_str(), nullptr, channelList); };
    standalone::CallOutcome outcome = standalone::invoke(body);
    if (!outcome.failed && result != nullptr) mxDestroyArray(result);
    if (standalone::liveMatrices() != live) std::abort();
    return 0;
}
