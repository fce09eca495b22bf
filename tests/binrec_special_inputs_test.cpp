// Inputs that are not regular files (FIFO, device, socket, folder) hold no
// recording: every call returns null without a message, and none blocks.
// Each call runs in a child under a time limit, so a blocking open fails the
// test instead of hanging it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "binrec_fixture.h"
#include "support/child_process.h"

namespace binrec_testing {
namespace {

using SpecialInputTest = BinrecTest;

std::string describe(const HostCallResult& result) {
    return std::string(result.outcome.failed ? "failed " : "") + (result.matrix == nullptr ? "null" : "a matrix") +
           (result.console.empty() ? "" : " console: " + result.console);
}

TEST_F(SpecialInputTest, NonRegularFilesAreLikeAFolder) {
    const std::string fifo = dir.file("fifo.bin");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.file("socket.bin");
    int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(mkdir(dir.file("folder.bin").c_str(), 0700), 0);

    for (const std::string& path : {fifo, std::string("/dev/zero"), socketPath, dir.file("folder.bin")}) {
        SCOPED_TRACE(path);
        testing_support::ChildResult child = testing_support::runInChild(
              [&] {
                  HostCallResult info = callGetFileInfo(path);
                  HostCallResult full = callReadFile(path, nullptr);
                  HostCallResult window = callReadFileEx(path, 0, 10);
                  return describe(info) + "; " + describe(full) + "; " + describe(window);
              },
              10);
        ASSERT_TRUE(child.completed) << child.how;
        EXPECT_EQ(child.report, "null; null; null");
    }
    close(listening);
}

}  // namespace
}  // namespace binrec_testing
