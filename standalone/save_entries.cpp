// The C entry point's saves and writes, for hosts that hold their results
// themselves, such as Python's package: a matrix of the caller's saved as a
// MAT-file, a file written through the one writer of files, and the check
// that an output is not one of the inputs.
#include <cerrno>
#include <cstring>
#include <new>

#include "file_writer/atomic_file.h"
#include "host_boundary/messages.h"
#include "runtime/input_identity.h"
#include "standalone/call_entry.h"
#include "standalone/call_entry_internal.h"
#include "standalone/host_internal.h"
#include "standalone/standalone_host.h"

using standalone::call_entry::failWith;

extern "C" {

int callEntrySave(const char* matFileName, double* data, size_t rows, size_t columns) {
    using namespace standalone::call_entry;
    consoleText.clear();
    mxArray* matrix = standalone::internal::borrowMatrix(rows, columns, data);
    if (matrix == nullptr) return failWith(host_messages::cannotCreateMatrix);
    if (captureOn) standalone::captureConsole(&consoleText);
    const char* failure = nullptr;
    MATFile* file = matOpen(matFileName, "w");
    if (file == nullptr) {
        failure = host_messages::cannotStoreVariable;  // nothing to store into nor to close
    } else if (matPutVariable(file, "data", matrix) != 0) {
        matClose(file);  // nothing is left open; the store has failed already
        failure = host_messages::cannotStoreVariable;
    } else if (matClose(file) != 0) {
        failure = host_messages::cannotCloseFile;
    }
    standalone::captureConsole(nullptr);
    mxDestroyArray(matrix);
    return failure == nullptr ? CALL_COMPLETED : failWith(failure);
}

int callEntryNamesInput(const char* outputName, const char* const* inputNames, size_t count) {
    return refersToInputFile(outputName, inputNames, count) ? 1 : 0;
}

int callEntryWriteFile(const char* fileName, const void* data, size_t size) {
    if (fileName == nullptr || (data == nullptr && size > 0)) {
        failWith(std::strerror(EINVAL));
        return EINVAL;
    }
    try {
        standalone::AtomicFile file;
        if (file.open(fileName) && file.write(data, size) && file.commit()) return 0;
        failWith(file.failure().c_str());
        return file.error() != 0 ? file.error() : -1;
    } catch (const std::bad_alloc&) {
        failWith(std::strerror(ENOMEM));
        return ENOMEM;
    }
}

}  // extern "C"
