// recgen, the sample writer, run as a user runs it: help is help wherever it
// is asked for, and a misplaced option is never taken for a file name.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

using namespace testing_support;

namespace {

TEST(RecgenTest, HelpAndMisplacedOptionsWriteNothing) {
    TempDir dir;
    struct Case {
        std::string arguments;
        int status;
        const char* shows;  // on standard output (help) or standard error (usage errors)
    };
    const Case cases[] = {
          {"--help", 0, "usage:"},
          {"bin --help", 0, "usage:"},
          {"text --help", 0, "usage:"},
          {"text -h", 0, "usage:"},
          {"bin " + dir.file("x.bin") + " --rows 5 --help", 0, "usage:"},
          {"bin --rows 5", 2, "a file name is needed before the options"},
          {"text -x", 2, "a file name is needed before the options"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string out;
        const std::string err = dir.file("err.txt");
        int status = runCommand("cd " + dir.path() + " && " + binDir() + "/recgen " + c.arguments + " 2>" + err, &out);
        EXPECT_EQ(status, c.status);
        EXPECT_NE((c.status == 0 ? out : readBytes(err)).find(c.shows), std::string::npos);
        for (const char* name : {"--help", "-h", "--rows", "-x", "x.bin", "--help.dat", "-h.dat"}) {
            EXPECT_FALSE(fileExists(dir.file(name))) << name;
        }
    }
}

}  // namespace
