// The C entry point's runner of exports (callEntryRun), for hosts that load
// the readers themselves, such as Octave's library loader: one export run as
// one host call, its ending reported as a status.
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "standalone/call_entry.h"
#include "standalone/call_entry_internal.h"
#include "standalone/standalone_host.h"

namespace {

using Export = void*;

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
    using namespace standalone::call_entry;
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

}  // extern "C"
