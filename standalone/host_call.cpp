// libmex, error half: a host call and mexErrMsgTxt, which ends it.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_internal.h"

namespace {

struct CallFrame {
    std::jmp_buf jump;
    standalone::ErrorMode mode;
    std::string message;
    // The call this one was made from, or null for the outermost; CallScope links the frames so
    // that nested calls end in reverse order.
    CallFrame* outer;
};

CallFrame* currentCall = nullptr;
standalone::ErrorMode errorMode = standalone::ErrorMode::exception;

// Kept apart from invoke() so that nothing of the caller's frame is live
// across the setjmp.
bool runJumping(CallFrame& frame, void (*call)(void*), void* context) {
    if (setjmp(frame.jump) == 0) {
        call(context);
        return false;
    }
    return true;
}

}  // namespace

namespace standalone {

void setErrorMode(ErrorMode mode) { errorMode = mode; }

// Restores the enclosing call however this one ends.
struct CallScope {
    CallFrame& frame;
    std::size_t mark;
    // True until invoke() knows better, so an exception other than HostError, which passes
    // straight through invoke(), still has the call's matrices destroyed.
    bool failed = true;
    explicit CallScope(CallFrame& f) : frame(f), mark(internal::beginCallMatrices()) {
        frame.outer = currentCall;
        currentCall = &frame;
    }
    ~CallScope() {
        currentCall = frame.outer;
        internal::endCallMatrices(mark, failed);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

CallOutcome invoke(void (*call)(void*), void* context) {
    CallFrame frame;
    // Copied once, so a setErrorMode made during the call changes how later calls end, not this
    // one.
    frame.mode = errorMode;
    internal::beginWorkerCensus();
    CallOutcome outcome;
    CallScope scope(frame);
    if (frame.mode == ErrorMode::jump) {
        outcome.failed = runJumping(frame, call, context);
        if (outcome.failed) outcome.message = frame.message;
    } else {
        try {
            call(context);
        } catch (HostError& error) {
            outcome.failed = true;
            outcome.message = std::move(error.message);
        }
    }
    // Set before scope is destroyed, since its destructor decides by this whether the matrices are
    // destroyed or pass to the host program.
    scope.failed = outcome.failed;
    return outcome;
}

}  // namespace standalone

extern "C" void mexErrMsgTxt(const char* message) {
    if (currentCall == nullptr) {
        std::fprintf(stderr, "fatal host error outside a host call: %s", message);
        std::abort();
    }
    if (currentCall->mode == standalone::ErrorMode::jump) {
        // Copied into the frame that invoke() holds, which outlives the jump; setjmp in runJumping
        // then returns 1 and invoke() reads the message from there.
        currentCall->message = message;
        std::longjmp(currentCall->jump, 1);
    }
    throw standalone::HostError{message};
}
