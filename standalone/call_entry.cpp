// The C entry point: one export run as one host call, its ending reported
// as a status.
#include "call_entry.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "host_boundary/messages.h"
#include "file_writer/atomic_file.h"
#include "host_internal.h"
#include "runtime/input_identity.h"
#include "standalone_host.h"

namespace {

std::string lastMessage;
std::string consoleText;
bool captureOn = false;

using Export = void*;

int failWith(const char* message) noexcept {
    try {
        lastMessage = message;
    } catch (const std::bad_alloc&) {
        lastMessage.clear();  // the status still tells that the call failed
    }
    return CALL_FAILED;
}

// Calls function with the arguments the rest of signature describes, added
// after those already converted (done...).
template <typename... Done>
mxArray* dispatch(Export function, const char* signature, const CallArgument* arguments, Done... done) {
    if (*signature == '\0') {
        auto* typed = reinterpret_cast<mxArray* (*)(Done...)>(function);
        return typed(done...);
    }
    if constexpr (sizeof...(Done) < CALL_ENTRY_MAX_PARAMETERS) {
        if (*signature == 's') return dispatch(function, signature + 1, arguments + 1, done..., arguments->text);
        return dispatch(function, signature + 1, arguments + 1, done..., arguments->integer);
    } else {
        return nullptr;  // excluded by validSignature
    }
}

bool validSignature(const char* signature) {
    if (signature == nullptr) return false;
    std::size_t length = std::strlen(signature);
    if (length > CALL_ENTRY_MAX_PARAMETERS) return false;
    return std::strspn(signature, "si") == length;
}

struct Call {
    Export function;
    const char* signature;
    const CallArgument* arguments;
    mxArray* result = nullptr;
    void operator()() { result = dispatch(function, signature, arguments); }
};

}  // namespace

extern "C" {

int callEntryRun(void* function, const char* signature, const CallArgument* arguments, mxArray** result) {
    *result = nullptr;
    if (function == nullptr || !validSignature(signature)) return CALL_BAD_SIGNATURE;
    Call call{function, signature, arguments};
    consoleText.clear();
    if (captureOn) standalone::captureConsole(&consoleText);
    standalone::CallOutcome outcome;
    try {
        outcome = standalone::invoke(call);
    } catch (const std::bad_alloc&) {
        // Only the stand-in's own bookkeeping can get here; the call has ended.
        outcome.failed = true;
        outcome.message = "Out of memory.\n";
    }
    standalone::captureConsole(nullptr);
    if (outcome.failed) {
        lastMessage = std::move(outcome.message);
        return CALL_FAILED;
    }
    *result = call.result;
    return CALL_COMPLETED;
}

const char* callEntryMessage(void) { return lastMessage.c_str(); }

void callEntryCaptureConsole(int capture) { captureOn = capture != 0; }

const char* callEntryConsole(size_t* length) {
    if (length != nullptr) *length = consoleText.size();
    return consoleText.c_str();
}

void callEntrySetConsoleStream(FILE* stream) { standalone::setConsole(stream); }

void callEntrySetMat73Threshold(uint64_t bytes) { standalone::setMat73Threshold(bytes); }

int callEntrySave(const char* matFileName, double* data, size_t rows, size_t columns) {
    consoleText.clear();
    mxArray* matrix = standalone::internal::borrowMatrix(rows, columns, data);
    if (matrix == nullptr) return failWith(host_messages::cannotCreateMatrix);
    if (captureOn) standalone::captureConsole(&consoleText);
    const char* failure = nullptr;
    MATFile* file = matOpen(matFileName, "w");
    if (matPutVariable(file, "data", matrix) != 0) {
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

size_t callEntryLiveMatrices(void) { return standalone::liveMatrices(); }

}  // extern "C"
