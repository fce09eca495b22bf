// A compressed variable of a 7.3 (HDF5-based) MAT-file, deflated on every
// core.
//
// The variable is a chunked dataset with HDF5's deflate filter, as matio
// writes one, but its chunks (about 4 MiB of doubles each) are compressed by
// workers (libdeflate, zlib format) and handed to HDF5 ready-made with its
// direct chunk write, in order and by one task at a time (HDF5 is never
// called from two threads at once), each read back and checked against the
// variable, through the pipeline the streamed writer uses too
// (chunk_pipeline.h): no step waits for another. A chunk that would not
// shrink is stored as it is, its filter skipped. Each chunk's writeback is
// started once it is stored, so that the closing fsync finds little left.
#ifndef MAT_ENCODERS_MAT73_WRITER_H
#define MAT_ENCODERS_MAT73_WRITER_H

#include <hdf5.h>

#include <cstddef>
#include <cstdint>

#include "file_writer/write_failure.h"

namespace standalone::internal {

// Writes the rows x columns doubles at data (column-major, at least one) as
// the compressed variable name into the 7.3 file at path, which matio holds
// open (descriptor: open on it too). Returns the bytes of chunk data stored,
// or 0 with failure set.
std::uint64_t writeCompressedMat73Variable(const char* path, int descriptor, const char* name, std::size_t rows,
                                           std::size_t columns, const double* data, WriteFailure& failure);

// Frees the blocks reserved beyond the end of the finished file (the room
// its variables would have taken uncompressed). False when the file system
// could not; the blocks then stay allocated and nothing else is lost.
bool giveBackReservation(int descriptor);

// Before HDF5 calls on a thread that may be a worker: HDF5 (built thread
// safe) keeps its error printing per thread, and only the thread that first
// saved has it turned off (quietMatLibraries); this turns it off on the
// calling thread too, once.
void quietHdf5OnThisThread();

// Gives dataset the class attribute matio and MATLAB give a double matrix.
bool writeDoubleClass(hid_t dataset);

}  // namespace standalone::internal

#endif
