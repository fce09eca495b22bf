/* A C entry point to the stand-in for hosts that cannot let an exception or
 * a jump pass through their own frames (a foreign-function layer such as
 * Python's ctypes, an interpreter's plug-in). It runs one export of a reader
 * as one host call and reports how it ended: a fatal error of the reader
 * comes back as a status and a message, never as an exception or a jump.
 *
 * The library (libcallentry.so) links the stand-in's libmx, libmex and
 * libmat, so their functions (mxGetM, mxGetN, mxGetPr, mxDestroyArray) can be
 * looked up through its handle too. Not thread-safe: one call at a time. */
#ifndef STANDALONE_CALL_ENTRY_H
#define STANDALONE_CALL_ENTRY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(__GNUC__)
#define CALL_ENTRY_EXPORT __attribute__((visibility("default")))
#else
#define CALL_ENTRY_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef RECREAD_MXARRAY_DECLARED
#define RECREAD_MXARRAY_DECLARED
typedef struct mxArray_tag mxArray;
#endif

/* One argument of an export: a NUL-terminated 8-bit string (may be null) or a
 * signed 32-bit integer. */
typedef union {
    const char* text;
    int32_t integer;
} CallArgument;

/* Longest parameter list an export may have. */
#define CALL_ENTRY_MAX_PARAMETERS 4

enum {
    CALL_COMPLETED = 0,   /* *result holds what the export returned (may be null) */
    CALL_FAILED = 1,      /* fatal error; its message from callEntryMessage() */
    CALL_BAD_SIGNATURE = 2 /* signature not of 's' and 'i', or too long; nothing ran */
};

/* ---- What every host of the entry point uses (call_entry.cpp) ---- */

/* The fatal message of the last failed call, byte for byte as raised. */
CALL_ENTRY_EXPORT const char* callEntryMessage(void);

/* With capture on, the console text of each call is kept (not shown) and
 * read with callEntryConsole() until the next call. */
CALL_ENTRY_EXPORT void callEntryCaptureConsole(int capture);
CALL_ENTRY_EXPORT const char* callEntryConsole(size_t* length);

/* Console stream for calls without capture (null: standard output). */
CALL_ENTRY_EXPORT void callEntrySetConsoleStream(FILE* stream);

/* Data size from which MAT-files are written in the 7.3 format. */
CALL_ENTRY_EXPORT void callEntrySetMat73Threshold(uint64_t bytes);

/* Matrices created and not yet destroyed. */
CALL_ENTRY_EXPORT size_t callEntryLiveMatrices(void);

/* ---- The runner of exports (export_runner.cpp), for hosts that load the
 * readers themselves, such as Octave's library loader ---- */

/* Runs function, an export returning mxArray*, with the arguments described
 * by signature: one letter per parameter, 's' for const char*, 'i' for
 * int32_t. On CALL_FAILED every matrix the call created has been freed. */
CALL_ENTRY_EXPORT int callEntryRun(void* function, const char* signature, const CallArgument* arguments,
                                   mxArray** result);

/* ---- Saves and writes (save_entries.cpp), for hosts that hold their
 * results themselves, such as Python's package ---- */

/* Saves rows x columns doubles in column-major order at data (the caller's
 * memory: neither copied nor released) as the variable "data" of
 * matFileName, with the stand-in's checked MAT-file writer, as a reader's
 * full read saves its result: the file is written completely or not at
 * all. Returns CALL_COMPLETED, or CALL_FAILED with callEntryMessage() the
 * hand-off's message ("Error using matPutVariable on line\n", "Error
 * closing file\n", "Unable to create mxArray.\n") and, with capture on,
 * the writer's line naming the cause in callEntryConsole(). Not inside a
 * call of callEntryRun. */
CALL_ENTRY_EXPORT int callEntrySave(const char* matFileName, double* data, size_t rows, size_t columns);

/* 1 when outputName and one of the count names in inputNames are the same
 * existing file (same device and inode: hard and symbolic links count), as
 * the readers refuse to save over their inputs; else 0. */
CALL_ENTRY_EXPORT int callEntryNamesInput(const char* outputName, const char* const* inputNames, size_t count);

/* Writes size bytes at data as the file fileName with the stand-in's one
 * writer of files (atomic_file.h), as every file of the project is written:
 * complete or not at all, the file it replaces kept until then, a target a
 * plain write could not overwrite refused. Returns 0, or on failure the
 * system's error number (errno), or -1 for a reason of the writer's own;
 * callEntryMessage() then holds the reason's text. */
CALL_ENTRY_EXPORT int callEntryWriteFile(const char* fileName, const void* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
