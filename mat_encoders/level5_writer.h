// A compressed Level 5 MAT-file variable, written and checked on every core.
//
// The variable is one miCOMPRESSED element: its tag, then one zlib stream of
// the uncompressed miMATRIX element (array flags, dimensions, name, the
// doubles), deflated in pieces by workers (mat_encoders/parallel_deflate.h).
// Each piece is written as soon as it and all before it are done, then read
// back and inflated by a worker and compared with the variable, and the
// bytes that join it to the next are written and read back, so that a
// variable is only ever reported written when the file holds a stream that
// inflates to exactly it. The CRC-32 of every byte it wrote is kept, by
// region, for the check of the finished file (written_regions.h).
#ifndef MAT_ENCODERS_LEVEL5_WRITER_H
#define MAT_ENCODERS_LEVEL5_WRITER_H

#include <cstddef>
#include <cstdint>

#include "standalone/standalone_host.h"
#include "file_writer/write_failure.h"
#include "file_writer/written_regions.h"

namespace standalone::internal {

// Writes the rows x columns doubles at data (column-major) as the compressed
// variable name at offset of descriptor, never past sizeLimit bytes, and
// checks what reached the file; appends to regions the variable's bytes in
// the file with their CRC-32. The offset after the variable, or 0 with
// failure set.
std::uint64_t writeCompressedVariable(int descriptor, std::uint64_t offset, const char* name, std::size_t rows,
                                      std::size_t columns, const double* data, std::uint64_t sizeLimit,
                                      WrittenRegions& regions, WriteFailure& failure);

// libdeflate's level for compressed variables, and the piece to change for
// tests (SIZE_MAX: none); see below.
int compressionLevel();
std::size_t pieceToCorrupt();

}  // namespace standalone::internal

namespace standalone {

// For tests: pieces of this many bytes of the uncompressed element (0: the
// writer's own choice, by size and threads).
HOST_API_VISIBLE void setCompressedPieceBytes(std::size_t bytes);

// For benchmarks: libdeflate's level (1 to 12; 0: the writer's own, 5), in
// Level 5 and 7.3 files.
HOST_API_VISIBLE void setCompressionLevel(int level);

// For tests: after piece index (from 0) of each compressed variable is
// written, one of its bytes in the file is changed, as by a disk that gives
// back other bytes than it took (SIZE_MAX: none, the default). In a 7.3
// file, the chunk of that index.
HOST_API_VISIBLE void corruptCompressedPiece(std::size_t index);

}  // namespace standalone

#endif
