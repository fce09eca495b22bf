// Shared by the text reader's tests: the reader loaded as a host loads it,
// recordings written into a fresh folder, and one call of readFile.
#ifndef TESTS_TXTREC_FIXTURE_H
#define TESTS_TXTREC_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "txtrec/txtrec.h"

namespace txtrec_test {

using ReadFile = TxtrecReadFile;

inline testing_support::LoadedLibrary& library() {
    static testing_support::LoadedLibrary loaded("libtxtrec.so");
    return loaded;
}

inline ReadFile* readFileFunction() { return library().function<ReadFile>("readFile"); }

// The header text of a recording with the four required keys.
inline std::string headerText(int channels, int points, int interval, const std::string& dataFile = "x.dat") {
    return "[Common Infos]\nDataFormat=ASCII\nDataFile=" + dataFile + "\nNumberOfChannels=" + std::to_string(channels) +
           "\nDataPoints=" + std::to_string(points) + "\nSamplingInterval=" + std::to_string(interval) + "\n";
}

class TxtrecTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::resetHost();
        holdingsAtStart = testing_support::hostHoldings();
    }
    void TearDown() override {
        testing_support::expectHoldingsBack(holdingsAtStart);
        testing_support::resetHost();
    }

    // Writes rec.hdr and x.dat into the folder; returns the header's path.
    std::string writeRecording(const std::string& header, const std::string& data) {
        testing_support::writeBytes(dir.file("x.dat"), data);
        testing_support::writeBytes(dir.file("rec.hdr"), header);
        return dir.file("rec.hdr");
    }

    // One host call of readFile.
    static testing_support::HostCallResult call(const std::string& header, const char* matFile = nullptr,
                                                const char* channelList = nullptr) {
        ReadFile* readFile = readFileFunction();
        return testing_support::runHostCall([&] { return readFile(header.c_str(), matFile, channelList); });
    }

    // A call that must succeed; its matrix, copied out of the host.
    static testing_support::MatrixCopy read(const std::string& header, const char* channelList = nullptr) {
        testing_support::HostCallResult result = call(header, nullptr, channelList);
        EXPECT_FALSE(result.outcome.failed) << result.outcome.message;
        EXPECT_EQ(result.console, "");
        if (result.matrix == nullptr) return {};
        return testing_support::takeMatrix(result.matrix);
    }

    // A call that must fail; its message.
    static std::string failure(const std::string& header, const char* matFile = nullptr,
                               const char* channelList = nullptr) {
        testing_support::HostCallResult result = call(header, matFile, channelList);
        EXPECT_TRUE(result.outcome.failed);
        if (result.matrix != nullptr) mxDestroyArray(result.matrix);
        return result.outcome.message;
    }

    testing_support::TempDir dir;
    testing_support::HostHoldings holdingsAtStart;
};

// The matrix as its columns after the time column.
inline std::vector<std::vector<double>> channelColumns(const testing_support::MatrixCopy& matrix) {
    std::vector<std::vector<double>> columns;
    for (std::size_t c = 1; c < matrix.columns; ++c) columns.push_back(matrix.column(c));
    return columns;
}

}  // namespace txtrec_test

#endif
