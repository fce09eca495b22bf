/* The exports of libbinrec.so, the binary recording reader, for hosts that
 * load it by name (dlopen/dlsym) or link against it. Every call reads one
 * recording and returns a new host matrix of doubles, owned by the caller, or
 * null when the recording cannot be opened; any other failure is raised
 * through the host's mexErrMsgTxt. Console lines go through mexPrintf. */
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

/* The host's matrix type (declared the same way by the host's own headers). */
typedef struct mxArray_tag mxArray;

/* 3 x 1 matrix: base rate in rows per second, channel count, row count of a full read. */
BINREC_EXPORT mxArray* getFileInfo(const char* fileName);

/* The whole recording: one row per sample instant, column 0 the time in
 * milliseconds, one column per channel on the base rate's time base. Saved as
 * the variable "data" in matFileName unless that is null or empty. */
BINREC_EXPORT mxArray* readFile(const char* fileName, const char* matFileName);

/* Rows skip to skip + count - 1 of what readFile returns (count <= 0: to the
 * last row), the time column starting at skip rows' time. */
BINREC_EXPORT mxArray* readFileEx(const char* fileName, int32_t skip, int32_t count);

/* Function types for dlsym. */
typedef mxArray* BinrecGetFileInfo(const char* fileName);
typedef mxArray* BinrecReadFile(const char* fileName, const char* matFileName);
typedef mxArray* BinrecReadFileEx(const char* fileName, int32_t skip, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
