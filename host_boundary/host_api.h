// The operations of the numerical host that the readers call. A reader links
// against libraries named libmx, libmex and libmat; any host that provides
// these functions with these arguments can load it.
#ifndef HOST_BOUNDARY_HOST_API_H
#define HOST_BOUNDARY_HOST_API_H

#include <cstdint>

#if defined(__GNUC__)
#define HOST_API_VISIBLE __attribute__((visibility("default")))
#else
#define HOST_API_VISIBLE
#endif

extern "C" {

// A host matrix. Its layout is the host's business.
#ifndef RECREAD_MXARRAY_DECLARED
#define RECREAD_MXARRAY_DECLARED
typedef struct mxArray_tag mxArray;
#endif
// A MAT-file opened for writing.
typedef struct MATFile_tag MATFile;

// A row or column count as passed to the host. Hosts differ in the width of
// their size type (64-bit in some, 32-bit in others); a count passed as a
// sign-extended 64-bit value reads right in both, since a 32-bit reader sees
// the low half. Readers keep every count within the signed 32-bit range.
// On Windows the host's size type is as wide as a pointer: a 32-bit host
// takes each argument from one 32-bit stack slot (cdecl), so a 64-bit count
// would shift the arguments after it.
#ifdef _WIN32
typedef std::intptr_t HostSize;
#else
typedef std::int64_t HostSize;
#endif

// libmx: a new real (complexity 0) double matrix of rows x columns, zero-filled,
// or null when it cannot be made.
HOST_API_VISIBLE mxArray* mxCreateDoubleMatrix(HostSize rows, HostSize columns, std::int32_t complexity);
// libmx: the matrix's rows x columns doubles in column-major order.
HOST_API_VISIBLE double* mxGetPr(const mxArray* matrix);

// libmex: show text on the host console; printf-style format.
HOST_API_VISIBLE int mexPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// libmex: raise an error carrying message and end the current call. Never returns.
[[noreturn]] HOST_API_VISIBLE void mexErrMsgTxt(const char* message);

// libmat: a MAT-file newly created for writing (mode "w"); an existing file is replaced.
HOST_API_VISIBLE MATFile* matOpen(const char* fileName, const char* mode);
// libmat: store matrix under name; 0 on success.
HOST_API_VISIBLE int matPutVariable(MATFile* file, const char* name, const mxArray* matrix);
// libmat: finish and close the file; 0 on success.
HOST_API_VISIBLE int matClose(MATFile* file);

}  // extern "C"

#endif
