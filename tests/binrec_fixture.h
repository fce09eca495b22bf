// What the binary reader's tests share: the library loaded as a host loads
// it, the three calls run as host calls, and recordings written to a fresh
// folder per test.
#ifndef TESTS_BINREC_FIXTURE_H
#define TESTS_BINREC_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "binrec/binrec.h"
#include "support/test_support.h"
#include "samples/sample_recording.h"

namespace binrec_testing {

using testing_support::HostCallResult;
using testing_support::MatrixCopy;

// libbinrec.so, opened by name once per test program.
const testing_support::LoadedLibrary& binrecLibrary();

HostCallResult callGetFileInfo(const std::string& path);
HostCallResult callReadFile(const std::string& path, const char* matFileName = nullptr);
HostCallResult callReadFileEx(const std::string& path, std::int32_t skip, std::int32_t count);

// The matrix a call returned, copied out and destroyed; fails the test when the call failed or returned null.
MatrixCopy returned(HostCallResult& result);

// What an independent reader (python3 with scipy) finds in a MAT-file: "data RxC"
// then every value of "data" in column-major order as a C99 hex float.
std::string describeWithScipy(const std::string& path);
// The same text for a matrix copied out of the host.
std::string describeMatrix(const MatrixCopy& matrix);

class BinrecTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::resetHost();
        holdingsAtStart = testing_support::hostHoldings();
        liveAtStart = holdingsAtStart.matrices;
    }
    void TearDown() override {
        testing_support::expectHoldingsBack(holdingsAtStart);
        testing_support::resetHost();
    }

    // Writes layout as a recording file in the test's folder; returns its path.
    std::string writeRecording(const std::string& name, const SampleLayout& layout) const;

    // A sparse file of fileSize bytes: head at its start, each patch at its position, zeros elsewhere.
    struct Patch {
        std::int64_t position;
        std::vector<unsigned char> bytes;
    };
    std::string writeSparseFile(const std::string& name, const std::vector<unsigned char>& head, std::int64_t fileSize,
                                const std::vector<Patch>& patches = {}) const;

    testing_support::TempDir dir;
    testing_support::HostHoldings holdingsAtStart;
    std::size_t liveAtStart = 0;
};

// A layout with the given rate divisor and one channel per (width code, A, B, values).
struct ChannelData {
    std::uint8_t widthCode;
    std::uint8_t dividerA;
    std::uint8_t dividerB;
    std::vector<std::int64_t> values;
};
SampleLayout makeLayout(std::uint16_t rateDivisor, const std::vector<ChannelData>& channels);

// 0, 1, 2, ... n - 1 offset by start (distinct values make misplaced samples visible).
std::vector<std::int64_t> counting(std::int64_t n, std::int64_t start);

// Position p of a channel's sequence on the base rate: sample p / g, then its last sample (0 without any).
double expandedAt(const std::vector<std::int64_t>& samples, std::int64_t divider, std::int64_t position);

}  // namespace binrec_testing

#endif
