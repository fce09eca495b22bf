/*
 * Keeps a per-thread list that keepSaveFailure appends to, saveFailures copies out and
 * clearSaveFailures empties, so that threads never see each other's failures and need no lock;
 * only clearing shortens it.
 */
#include "file_writer/save_failures.h"

#include <new>
#include <utility>

namespace {

thread_local std::vector<standalone::SaveFailure> failures;

}  // namespace

namespace standalone {

std::vector<SaveFailure> saveFailures() { return failures; }

void clearSaveFailures() { failures.clear(); }

std::string saveFailureLine(const SaveFailure& failure) {
    return "MAT-file: cannot write " + failure.path + ": " + failure.reason;
}

}  // namespace standalone

namespace standalone::internal {

void keepSaveFailure(SaveFailure failure) noexcept {
    try {
        failures.push_back(std::move(failure));
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace standalone::internal
