/* The exports of the binary recording reader (libbinrec.so, binrec.dll).
 *
 * Every call reads one recording and returns a new host matrix of doubles,
 * owned by the caller, or null when the recording cannot be opened; any
 * other failure is raised through the host's mexErrMsgTxt. Console lines go
 * through mexPrintf.
 *
 * Plain C, self-contained, and includable together with txtrec/txtrec.h.
 * Both libraries export a function named readFile, so a file that includes
 * both headers (a host that loads the libraries by name) defines
 * RECREAD_LOAD_BY_NAME first and uses only the function types below; the
 * prototypes stay in this simple one-line form so that a host's library
 * loader can read them from this file. */
#ifndef BINREC_BINREC_H
#define BINREC_BINREC_H

#include <stdint.h>

#if defined(__GNUC__)
#define BINREC_EXPORT __attribute__((visibility("default")))
#else
#define BINREC_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's matrix type, declared as the host's own headers declare it. */
#ifndef RECREAD_MXARRAY_DECLARED
#define RECREAD_MXARRAY_DECLARED
typedef struct mxArray_tag mxArray;
#endif

/* Function types, for hosts that look the exports up by name. */
typedef mxArray* BinrecGetFileInfo(const char* fileName);
typedef mxArray* BinrecReadFile(const char* fileName, const char* matFileName);
typedef mxArray* BinrecReadFileEx(const char* fileName, int32_t skip, int32_t count);

#if !defined(RECREAD_LOAD_BY_NAME) && !defined(BINREC_NO_PROTOTYPES)

/* 3 x 1 matrix: base rate in rows per second, channel count, row count of a full read. */
BINREC_EXPORT mxArray* getFileInfo(const char* fileName);

/* The whole recording: one row per sample instant, column 0 the time in
 * milliseconds, one column per channel on the base rate's time base. Saved as
 * the variable "data" in matFileName unless that is null or empty. */
BINREC_EXPORT mxArray* readFile(const char* fileName, const char* matFileName);

/* Rows skip to skip + count - 1 of what readFile returns (count <= 0: to the
 * last row), the time column starting at skip rows' time. */
BINREC_EXPORT mxArray* readFileEx(const char* fileName, int32_t skip, int32_t count);

#endif

#ifdef __cplusplus
}
#endif

#endif
