// Every allocation of a reader call refused in turn: the call is run once to
// count the allocations it asks for, then once per allocation with that one
// refused (and every later one, or that one alone with the rest granted),
// then once more with none refused.
#ifndef TESTS_SUPPORT_ALLOCATION_FAULTS_H
#define TESTS_SUPPORT_ALLOCATION_FAULTS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace testing_support {

struct AllocationFaultRun {
    std::size_t allocations = 0;        // asked for by one call without faults
    std::vector<std::string> messages;  // of the failed calls, in order of the refused allocation
};

// Which allocations a run refuses: the chosen one and every later one, or
// the chosen one alone.
enum class Refusal { fromThenOn, onlyThat };

inline const char* describe(Refusal refusal) {
    return refusal == Refusal::onlyThat ? "that one alone refused" : "that one and every later one refused";
}

// call() runs one host call (HostCallResult). Each refused allocation must end
// the call in a fatal error with no matrix and no large block left alive;
// with nothing refused the call must succeed. The matrices of successful
// calls are destroyed.
template <class Call>
AllocationFaultRun failEachAllocation(Call call, Refusal refusal = Refusal::fromThenOn) {
    AllocationFaultRun run;
    const HostHoldings atStart = hostHoldings();
    standalone::clearFaults();
    HostCallResult clean = call();
    run.allocations = standalone::allocationRequests();
    EXPECT_FALSE(clean.outcome.failed) << clean.outcome.message;
    if (clean.matrix != nullptr) mxDestroyArray(clean.matrix);
    for (std::size_t refused = 0; refused <= run.allocations; ++refused) {
        SCOPED_TRACE("allocation " + std::to_string(refused + 1) + " of " + std::to_string(run.allocations) + ", " +
                     describe(refusal));
        standalone::clearFaults();
        if (refusal == Refusal::onlyThat)
            standalone::failOnce(standalone::Fault::allocateMemory, static_cast<int>(refused));
        else
            standalone::failAfter(standalone::Fault::allocateMemory, static_cast<int>(refused));
        HostCallResult result = call();
        standalone::clearFaults();
        if (refused == run.allocations) {
            EXPECT_FALSE(result.outcome.failed) << result.outcome.message;
        } else {
            EXPECT_TRUE(result.outcome.failed);
            EXPECT_EQ(result.matrix, nullptr);
            run.messages.push_back(result.outcome.message);
        }
        if (result.matrix != nullptr) mxDestroyArray(result.matrix);
        expectHoldingsBack(atStart);
    }
    return run;
}

}  // namespace testing_support

#endif
