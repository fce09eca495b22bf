// Public interface of the text recording reader, for hosts that load
// libtxtrec.so and call its one export by name.
#ifndef TXTREC_TXTREC_H
#define TXTREC_TXTREC_H

#include "../host/host_api.h"

#if defined(__GNUC__)
#define TXTREC_EXPORT __attribute__((visibility("default")))
#else
#define TXTREC_EXPORT
#endif

extern "C" {

// Reads the text recording described by the header file headerFileName and
// returns a matrix of DataPoints rows: column 0 the time in milliseconds,
// then one column per channel. channelList (null, or names joined by colons)
// selects channels by name, in the order given; without names every channel
// is read in file order. When matFileName is neither null nor empty, the
// matrix is also saved there as the variable "data". Problems end the call
// through the host's error call; the result is never null.
TXTREC_EXPORT mxArray* readFile(const char* headerFileName, const char* matFileName, const char* channelList);

}  // extern "C"

#endif
