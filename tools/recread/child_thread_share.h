// How recread convert shares the cores between the children that convert
// at the same time: each child's reader threads (RECREAD_THREADS), so that
// children x threads stay within the cores this process may use.
#ifndef TOOLS_CHILD_THREAD_SHARE_H
#define TOOLS_CHILD_THREAD_SHARE_H

// Threads for each of children running at once on cores cores:
// cores / children rounded down, at least 1.
unsigned threadsPerChild(unsigned cores, unsigned children);

// Before the children are started (they inherit the environment): unless
// RECREAD_THREADS already holds a valid count (runtime/thread_count.h),
// which each child then keeps, sets it to each child's share of the usable
// cores for children running at once.
void shareCoresWithChildren(unsigned children);

#endif
