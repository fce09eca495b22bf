// The counts the readers pass to the host, as a real Windows host receives
// them: a host's mxCreateDoubleMatrix takes its sizes as wide as a pointer
// (32 bits on i686, each argument one stack slot), and the readers' DLLs
// bind to it by name alone, so nothing but the declaration in
// host_boundary/host_api.h makes the two agree. The stand-in is built from
// that declaration too, so its own calls cannot show a wrong width; this
// host is declared on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "host_boundary/host_api.h"

namespace {

// A size as a host of this architecture declares it.
using HostsOwnSize = std::conditional_t<sizeof(void*) == 4, std::int32_t, std::int64_t>;

struct Received {
    std::int64_t rows = -1, columns = -1;
    std::int32_t complexity = -1;
} received;

extern "C" __attribute__((noinline)) mxArray* hostCreateDoubleMatrix(HostsOwnSize rows, HostsOwnSize columns,
                                                                     std::int32_t complexity) {
    received = {rows, columns, complexity};
    return nullptr;
}

TEST(HostSizeTest, CountsReachAHostWhoseSizesAreAsWideAsAPointer) {
    // Called as a reader calls it: through the header's declaration.
    using Declared = decltype(&mxCreateDoubleMatrix);
    Declared volatile call = reinterpret_cast<Declared>(reinterpret_cast<void (*)()>(&hostCreateDoubleMatrix));
    const std::int64_t cases[][2] = {{3, 5}, {3, 0}, {1, 2147483647}, {2147483647, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + " x " + std::to_string(c[1]));
        received = {};
        call(static_cast<HostSize>(c[0]), static_cast<HostSize>(c[1]), 0);
        EXPECT_EQ(received.rows, c[0]);
        EXPECT_EQ(received.columns, c[1]);
        EXPECT_EQ(received.complexity, 0);
    }
}

}  // namespace
