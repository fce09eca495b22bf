/*
 * Settles a call's thread count: a valid environment setting wins outright, even above the core
 * count, otherwise the usable cores are capped.
 */
#include "thread_count.h"

#include <cstdlib>

#include "machine_resources.h"

unsigned requestedThreadCount() noexcept {
    const char* text = std::getenv("RECREAD_THREADS");
    if (text == nullptr || *text == '\0') return 0;
    // Digits only, by hand: no locale, no sign, no blanks.
    unsigned value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + static_cast<unsigned>(*p - '0');
        // Checked after each digit, so value never exceeds 64 * 10 + 9 and cannot overflow however
        // long the text.
        if (value > requestedThreadLimit) return 0;
    }
    return value;
}

unsigned callThreadCount() noexcept {
    if (unsigned requested = requestedThreadCount(); requested != 0) return requested;
    unsigned cores = usableCores();
    return cores < defaultThreadLimit ? cores : defaultThreadLimit;
}

unsigned threadsFor(std::size_t units, std::size_t unitsPerThread, unsigned limit) noexcept {
    // Rounds down so no thread gets too little: 10 units at 4 each make 2 threads.
    std::size_t worth = unitsPerThread == 0 ? units : units / unitsPerThread;
    if (worth < 1) worth = 1;
    return worth < limit ? static_cast<unsigned>(worth) : (limit < 1 ? 1 : limit);
}
