// A reader for the test of recread convert's children, loaded by recread in
// place of both readers: readFile returns a 1 x 1 matrix holding the value of
// RECREAD_THREADS in the process that runs it (-1 when unset), so that each
// child's share of the cores can be read from its output.
#include <cstdlib>

#include "host_boundary/host_api.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

mxArray* reportThreads() {
    mxArray* matrix = mxCreateDoubleMatrix(1, 1, 0);
    if (matrix == nullptr) return nullptr;
    const char* threads = std::getenv("RECREAD_THREADS");
    mxGetPr(matrix)[0] = threads == nullptr ? -1.0 : std::strtod(threads, nullptr);
    return matrix;
}

}  // namespace

PROBE_EXPORT mxArray* readFile(const char*, const char*) { return reportThreads(); }
PROBE_EXPORT mxArray* readFileEx(const char*, std::int32_t, std::int32_t) { return reportThreads(); }
PROBE_EXPORT mxArray* getFileInfo(const char*) { return reportThreads(); }
