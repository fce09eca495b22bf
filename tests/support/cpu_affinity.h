// Runs a piece of a test on fewer cores, as `taskset -c` does: for a forked
// child (support/child_process.h) whose affinity mask is narrowed before
// anything of the readers asks how many cores there are.
#ifndef TESTS_SUPPORT_CPU_AFFINITY_H
#define TESTS_SUPPORT_CPU_AFFINITY_H

#include <sched.h>

namespace testing_support {

// Cores in this process's affinity mask.
inline unsigned affinityCoreCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

// Narrows the calling process's mask to its first count cores; false when
// it has fewer or the mask cannot be set.
inline bool keepFirstCores(unsigned count) {
    cpu_set_t set, kept;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    CPU_ZERO(&kept);
    unsigned found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < count; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            CPU_SET(cpu, &kept);
            ++found;
        }
    }
    return found == count && sched_setaffinity(0, sizeof kept, &kept) == 0;
}

}  // namespace testing_support

#endif
