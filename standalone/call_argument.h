/* One argument of an export as the stand-in's C entry point (call_entry.h)
 * takes it. Plain C and on its own, so that a host with an mxArray of its
 * own (Octave's engine) includes it as it is. */
#ifndef STANDALONE_CALL_ARGUMENT_H
#define STANDALONE_CALL_ARGUMENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A NUL-terminated 8-bit string (may be null) or a signed 32-bit integer. */
typedef union {
    const char* text;
    int32_t integer;
} CallArgument;

#ifdef __cplusplus
}
#endif

#endif
