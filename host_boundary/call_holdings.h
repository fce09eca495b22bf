// What an export call holds while it calls the host (the stream of its input
// and a block of working memory), kept as plain data outside the call's
// frames. A host may end a call by a jump from inside one of its own
// functions (an interrupt while the reader prints), skipping the reader's
// frames without running any code of theirs: what the call held is then
// still recorded here, and the next export on the same thread releases it
// before it starts. A call that returns releases it itself.
#ifndef HOST_CALL_HOLDINGS_H
#define HOST_CALL_HOLDINGS_H

#include <cstddef>
#include <cstdio>

struct CallHoldings {
    std::FILE* stream = nullptr;
    unsigned char* block = nullptr;   // from allocateBytes
    std::size_t blockMappedBytes = 0; // its size as mapped, 0 for a heap block
};

// This thread's record.
CallHoldings& callHoldings() noexcept;

// Closes the stream and releases the block, if held; each may be released alone.
void closeHeldStream() noexcept;
void releaseHeldBlock() noexcept;
void releaseCallHoldings() noexcept;

#endif
