// How many threads one call of a reader may use, and how many its work is
// worth. Reads only the environment and the machine (machine_resources.h).
#ifndef RUNTIME_THREAD_COUNT_H
#define RUNTIME_THREAD_COUNT_H

#include <cstddef>

// Most threads a call uses by default, whatever the machine has.
inline constexpr unsigned defaultThreadLimit = 16;
// Most threads RECREAD_THREADS may ask for.
inline constexpr unsigned requestedThreadLimit = 64;

// The count RECREAD_THREADS asks for: a whole number from 1 to 64 written
// in decimal digits alone (leading zeros allowed, "08" is 8). 0 when it is
// unset or invalid: empty, 0, a sign ("+4", "-4"), blanks (" 4", "4 "),
// any other character ("4x", "0x10", "1e1"), or more than 64.
unsigned requestedThreadCount() noexcept;

// Threads a call may use: RECREAD_THREADS when it is valid, else the cores
// this process may use (its affinity mask and control group's CPU quota),
// at most 16. 1 keeps all work on the calling thread.
unsigned callThreadCount() noexcept;

// Threads worth starting for work of units units, each thread to take at
// least unitsPerThread of them: 1 for small work, never more than limit.
unsigned threadsFor(std::size_t units, std::size_t unitsPerThread, unsigned limit) noexcept;

#endif
