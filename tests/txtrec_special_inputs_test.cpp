// A header or data file that is not a regular file (FIFO, device, socket)
// gives the message of a file that cannot be opened; nothing blocks. Each
// call runs in a child under a time limit.
#include <sys/stat.h>
#include <unistd.h>

#include "support/child_process.h"
#include "txtrec_fixture.h"

namespace txtrec_test {
namespace {

const std::string cannotLoadHeader = "Datei konnte nicht geladen werden!\n";
const std::string cannotOpenData = "DatFile konnte nicht ge\xF6" "ffnet werden!\n";

class TxtrecSpecialInputTest : public TxtrecTest {
protected:
    std::string failureInChild(const std::string& header) {
        testing_support::ChildResult child = testing_support::runInChild(
              [&] {
                  testing_support::HostCallResult result = call(header);
                  return result.outcome.failed ? result.outcome.message : std::string("no failure");
              },
              10);
        EXPECT_TRUE(child.completed) << child.how;
        return child.report;
    }
};

TEST_F(TxtrecSpecialInputTest, NonRegularHeaderOrDataFileIsNotOpened) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
    struct Case {
        const char* label;
        std::string header;  // the header file given to the call
        const std::string& message;
    };
    testing_support::writeBytes(dir.file("fifo-data.hdr"), headerText(1, 4, 1000, "fifo"));
    testing_support::writeBytes(dir.file("zero-data.hdr"), headerText(1, 4, 1000, "zero"));
    const Case cases[] = {
          {"a FIFO as the header", fifo, cannotLoadHeader},
          {"/dev/zero as the header", "/dev/zero", cannotLoadHeader},
          {"a FIFO as the data file", dir.file("fifo-data.hdr"), cannotOpenData},
          {"/dev/zero as the data file", dir.file("zero-data.hdr"), cannotOpenData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(failureInChild(c.header), c.message);
    }
}

}  // namespace
}  // namespace txtrec_test
