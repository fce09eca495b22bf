// The check of a finished file against what was meant to be written: while
// writing, a writer keeps the CRC-32 of each region of the file it wrote;
// at close every region is read back, by workers, and its CRC-32 compared,
// so that a file system that acknowledges writes it never stores, or gives
// back other bytes than it took, fails the save.
#ifndef FILE_WRITER_WRITTEN_REGIONS_H
#define FILE_WRITER_WRITTEN_REGIONS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "file_writer/write_failure.h"

namespace standalone::internal {

struct WrittenRegion {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint32_t crc32 = 0;  // of the bytes meant to be there
};

using WrittenRegions = std::vector<WrittenRegion>;

// CRC-32 (zlib's) of bytes, continuing from crc (0 to start).
std::uint32_t crc32Of(std::uint32_t crc, const void* bytes, std::size_t length);
// The CRC-32 of two byte runs one after the other, from theirs (the second secondLength long).
std::uint32_t crc32Joined(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

// Appends the regions of length bytes at data, to be found at offset of the
// file, cut into parts that workers sum (on up to threads threads). False
// when there is no memory for them.
bool addWrittenRegions(WrittenRegions& regions, std::uint64_t offset, const unsigned char* data, std::uint64_t length,
                       unsigned threads);

// Reads every region back from descriptor on up to threads threads and
// compares its CRC-32: true when all match; otherwise false with failure
// set (the read's error, "the file was written incompletely" for a file
// that ends early, "the file does not read back as written" for other bytes).
bool writtenRegionsReadBack(int descriptor, const WrittenRegions& regions, unsigned threads, WriteFailure& failure);

// The reason given when bytes read back differ from those written.
extern const char* const notAsWritten;

}  // namespace standalone::internal

#endif
