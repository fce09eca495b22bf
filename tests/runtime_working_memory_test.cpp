// The readers check their working memory against the memory the process can
// have before allocating it: a result too large for it ends in the
// working-buffer message instead of a kill by the kernel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#define RECREAD_LOAD_BY_NAME
#include "binrec/binrec.h"
#include "host_boundary/result_buffer.h"
#include "runtime/large_buffer.h"
#include "support/memory_group.h"
#include "support/test_support.h"
#include "samples/sample_recording.h"
#include "txtrec/txtrec.h"

namespace {

using testing_support::HostCallResult;

TEST(WorkingMemoryTest, DecisionAgainstAGivenLimit) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    struct Case {
        std::uint64_t needed;
        std::uint64_t available;
        bool fits;
    };
    const Case cases[] = {
          {0, 0, true},                         // small amounts are always tried
          {64 * MiB - 1, 0, true},
          {64 * MiB, 64 * MiB - 1, false},
          {64 * MiB, 64 * MiB, true},
          {7'200'000'000, 2048 * MiB, false},   // 300,000,000 x 3 doubles under 2 GiB
          {7'200'000'000, 8192 * MiB, true},
          {UINT64_MAX, UINT64_MAX - 1, false},  // a size that does not fit in 64 bits
          {16384 * MiB, UINT64_MAX, true},      // nothing known about the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.needed) + " of " + std::to_string(c.available));
        EXPECT_EQ(fitsInAvailableMemory(c.needed, c.available), c.fits);
    }
}

// Under a 512 MiB limit (root and a writable cgroup file system only): a tiny
// header asking for 300,000,000 rows of 2 channels, and a 4 MB recording
// whose 255 channels share one block, end in messages, not in a kill.
TEST(WorkingMemoryTest, ResultsBeyondAControlGroupLimitEndInAMessage) {
    testing_support::resetHost();
    testing_support::TempDir dir;
    testing_support::writeBytes(dir.file("big.hdr"),
                                "DataFile=big.dat\nNumberOfChannels=2\nDataPoints=300000000\nSamplingInterval=1000\n");
    testing_support::writeBytes(dir.file("big.dat"), "A 1 2 3 \nB 4 5 6 \n");
    SampleLayout layout;
    layout.channels.resize(255);
    for (SampleChannel& channel : layout.channels) {
        channel.widthCode = 0;
        channel.dataLength = 4'000'000;
    }
    layout.dataArea.assign(4'000'000, 7);
    testing_support::writeBytes(dir.file("wide.bin"), encodeRecording(layout));
    testing_support::LoadedLibrary binrec("libbinrec.so");
    testing_support::LoadedLibrary txtrec("libtxtrec.so");
    auto* binrecRead = binrec.function<BinrecReadFile>("readFile");
    auto* txtrecRead = txtrec.function<TxtrecReadFile>("readFile");

    const std::string header = dir.file("big.hdr"), recording = dir.file("wide.bin");
    testing_support::GroupResult group = testing_support::runInMemoryGroup(
          std::uint64_t{512} << 20,
          [&] {
              HostCallResult text = testing_support::runHostCall([&] { return txtrecRead(header.c_str(), nullptr, nullptr); });
              HostCallResult binary = testing_support::runHostCall([&] { return binrecRead(recording.c_str(), nullptr); });
              return text.outcome.message + binary.outcome.message;
          },
          60);
    if (!group.skipped.empty()) GTEST_SKIP() << group.skipped;
    ASSERT_TRUE(group.child.completed) << group.child.how;
    // 977 pages of 4096 bytes per channel.
    EXPECT_EQ(group.child.report,
              "Unable to allocate the working buffer of 300000000 x 3 doubles.\n"
              "Unable to allocate the working buffer of 1020456960 bytes for a result of 4000000 x 256 doubles.\n");
}

// Memory faulted in ahead of its writes keeps what it holds, the pages
// never written included (zeros), whether mapped by the readers or the
// caller's from the heap at any offset within its pages, on any number of threads.
TEST(WorkingMemoryTest, MemoryPreparedForWritingKeepsItsContents) {
    const std::size_t count = (std::size_t{24} << 20) / sizeof(double) + 3;
    for (unsigned threads : {1u, 3u, 4u, 8u}) {
        DoubleBuffer mapped = allocateDoubles(count);
        ASSERT_NE(mapped.get(), nullptr);
        std::vector<double> heap(count);
        for (std::size_t i = 0; i < count; ++i) {
            heap[i] = 0.5 * static_cast<double>(i);
            if (i < count / 2) mapped[i] = -static_cast<double>(i) - 1;
        }
        prepareForWriting(mapped.get(), count * sizeof(double), threads);
        prepareForWriting(heap.data() + 1, (count - 1) * sizeof(double), threads);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < count; ++i) {
            changed += heap[i] != 0.5 * static_cast<double>(i);
            changed += mapped[i] != (i < count / 2 ? -static_cast<double>(i) - 1 : 0.0);
        }
        EXPECT_EQ(changed, 0u) << threads << " threads";
    }
}

}  // namespace
