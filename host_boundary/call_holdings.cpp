/*
 * Keeps one record per thread of the stream and block a call holds. Each release clears what it
 * released, so releasing again does nothing.
 */
#include "call_holdings.h"

#include "runtime/large_buffer.h"

namespace {

thread_local CallHoldings holdings;

}  // namespace

CallHoldings& callHoldings() noexcept { return holdings; }

void closeHeldStream() noexcept {
    if (holdings.stream != nullptr) std::fclose(holdings.stream);
    holdings.stream = nullptr;
}

void releaseHeldBlock() noexcept {
    // The mapped size must still be set here.
    if (holdings.block != nullptr) LargeBufferRelease{holdings.blockMappedBytes}(holdings.block);
    holdings.block = nullptr;
    holdings.blockMappedBytes = 0;
}

void releaseCallHoldings() noexcept {
    closeHeldStream();
    releaseHeldBlock();
}
