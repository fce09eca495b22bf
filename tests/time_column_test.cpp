// The binary reader's time column: advanceTime skips additions of the step
// and must land bit for bit where adding them one by one lands.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/binary/binary_reader.h"
#include "core/binary/recording_layout.h"

namespace {

double oneByOne(double t, double step, std::int64_t additions) {
    for (std::int64_t r = 0; r < additions; ++r) t = t + step;
    return t;
}

void expectSameBits(double t, double step, std::int64_t additions) {
    const double expected = oneByOne(t, step, additions);
    const double got = advanceTime(t, step, additions);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
          << "t " << t << " step " << step << " additions " << additions << ": " << got << " instead of " << expected;
}

TEST(TimeColumn, SkipsOfEveryBaseRatesStepLandWhereSingleAdditionsDo) {
    // Every rate divisor's step from row 0, over many binades, and from
    // places where a window may start.
    for (int divisor = 1; divisor <= 300; divisor += 7) {
        const double step = binaryTimeStep(computeBaseRate(static_cast<std::uint16_t>(divisor)));
        for (std::int64_t additions : {0, 1, 2, 3, 5, 1'000, 65'537, 3'000'001}) expectSameBits(0.0, step, additions);
        expectSameBits(oneByOne(0.0, step, 12'345), step, 777'777);
    }
}

TEST(TimeColumn, LongSkipsFarIntoADayLongRecording) {
    // A day at 1024 rows per second, and 2^26 rows at 997 and 1200.
    expectSameBits(0.0, binaryTimeStep(computeBaseRate(75)), 88'473'600);
    for (int divisor : {64, 77}) {
        expectSameBits(0.0, binaryTimeStep(computeBaseRate(static_cast<std::uint16_t>(divisor))),
                       std::int64_t{1} << 26);
    }
}

TEST(TimeColumn, TiesRoundedToEvenStagnationAndBinadeEnds) {
    // (t, step, additions): steps of an odd number of half ulps (ties, from
    // odd and even t), steps too small to change t, and runs that end just
    // at or beyond a binade's end.
    const double big = std::ldexp(1.0, 51);  // ulp 0.5
    struct Case {
        double t;
        double step;
        std::int64_t additions;
    };
    const std::vector<Case> cases = {
          {big + 0.5, 0.75, 1'000},      {big + 1.0, 0.75, 1'000},     {big + 0.5, 0.25, 1'000},
          {big + 1.0, 0.25, 1'000},      {big + 0.5, 1.25, 100'001},   {big, 0.125, 10},
          {std::ldexp(1.0, 52) - 3.0, 0.75, 20}, {std::ldexp(1.0, 52) - 4.5, 1.5, 7},  {1.0, 1.0 / 3.0, 2'000'000},
          {0.1, 0.1, 5'000'000},         {1e-300, 1e-310, 1'000},      {0.0, 0.0, 1'000},
    };
    for (const Case& c : cases) expectSameBits(c.t, c.step, c.additions);
}

}  // namespace
