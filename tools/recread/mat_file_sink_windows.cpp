// The streamed MAT-file on Windows: a result written piece by piece is a
// MAT-file 7.3, which needs HDF5, and HDF5 has no build for MinGW; the sink
// says so on the stand-in's console, as the MAT-file writer says why a save
// failed, and writes nothing.
#include "result_sinks.h"

#include "host_boundary/messages.h"
#include "legacy_text.h"

MatFileSink::~MatFileSink() = default;

bool MatFileSink::begin(std::uint64_t, std::uint64_t, std::uint64_t) {
    mexPrintf("MAT-file: cannot write %s: a result written piece by piece is a MAT-file 7.3 (HDF5), which this build "
              "cannot write on Windows; a result under 2 GiB is saved as a MAT-file of Level 5 when --memory gives it "
              "room\n",
              path_.c_str());
    failure_ = messageLine(host_messages::cannotStoreVariable);
    return false;
}

bool MatFileSink::writeRows(std::uint64_t, std::uint64_t, const double*, std::size_t) { return false; }

bool MatFileSink::writeColumn(std::uint64_t, const double*) { return false; }

bool MatFileSink::finish() { return false; }

void MatFileSink::abandon() {}

std::uint64_t MatFileSink::bytesWritten() const { return 0; }
