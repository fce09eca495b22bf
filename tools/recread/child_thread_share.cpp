#include "child_thread_share.h"

#include <cstdlib>
#include <string>

#include "runtime/machine_resources.h"
#include "runtime/thread_count.h"

unsigned threadsPerChild(unsigned cores, unsigned children) {
    unsigned share = children == 0 ? cores : cores / children;
    return share < 1 ? 1 : share;
}

void shareCoresWithChildren(unsigned children) {
    if (requestedThreadCount() != 0) return;  // the user's choice
    // putenv keeps the text itself (POSIX) or a copy (Windows): it lives as long as the process.
    static std::string setting;
    setting = "RECREAD_THREADS=" + std::to_string(threadsPerChild(usableCores(), children));
    putenv(setting.data());
}
