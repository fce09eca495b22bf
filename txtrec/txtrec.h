/* The export of the text recording reader (libtxtrec.so, txtrec.dll).
 *
 * Plain C, self-contained, and includable together with binrec/binrec.h.
 * Both libraries export a function named readFile, so a file that includes
 * both headers (a host that loads the libraries by name) defines
 * RECREAD_LOAD_BY_NAME first and uses only the function type below; the
 * prototype stays in this simple one-line form so that a host's library
 * loader can read it from this file. */
#ifndef TXTREC_TXTREC_H
#define TXTREC_TXTREC_H

#if defined(__GNUC__)
#define TXTREC_EXPORT __attribute__((visibility("default")))
#else
#define TXTREC_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's matrix type, declared as the host's own headers declare it. */
#ifndef RECREAD_MXARRAY_DECLARED
#define RECREAD_MXARRAY_DECLARED
typedef struct mxArray_tag mxArray;
#endif

/* Function type, for hosts that look the export up by name. */
typedef mxArray* TxtrecReadFile(const char* headerFileName, const char* matFileName, const char* channelList);

#if !defined(RECREAD_LOAD_BY_NAME) && !defined(TXTREC_NO_PROTOTYPES)

/* Reads the text recording described by the header file headerFileName and
 * returns a matrix of DataPoints rows: column 0 the time in milliseconds,
 * then one column per channel. channelList (null, or names joined by colons)
 * selects channels by name, in the order given; without names every channel
 * is read in file order. When matFileName is neither null nor empty, the
 * matrix is also saved there as the variable "data". Problems end the call
 * through the host's error call; the result is never null. */
TXTREC_EXPORT mxArray* readFile(const char* headerFileName, const char* matFileName, const char* channelList);

#endif

#ifdef __cplusplus
}
#endif

#endif
