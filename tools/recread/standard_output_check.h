// The read back of what recread copied to standard output (a MAT-file of
// -o -), where standard output is a regular file that can be read again
// (recread read rec.bin -o - > rec.mat): the bytes copied, with the CRC-32
// of what was meant to be written, read back from the file as the other
// files recread writes are, so that a device that acknowledges writes it
// never stores is not reported as a success. A pipe or terminal cannot be
// read back: nothing is checked there (nor on Windows).
#ifndef TOOLS_STANDARD_OUTPUT_CHECK_H
#define TOOLS_STANDARD_OUTPUT_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

class StandardOutputCheck {
public:
    // Before the copy, with standard output flushed: where it starts.
    void begin();
    // Bytes handed to standard output.
    void add(const char* bytes, std::size_t length);
    // After the copy, with standard output flushed: empty when the bytes read
    // back as written (or cannot be read back), else why not.
    std::string finish();

private:
    bool regular_ = false;
    std::uint64_t start_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint32_t crc_ = 0;
};

#endif
