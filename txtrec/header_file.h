// The header file of a text recording: lines pairing a key with a value
// around an equals sign, naming the data file and giving its dimensions.
#ifndef TXTREC_HEADER_FILE_H
#define TXTREC_HEADER_FILE_H

#include <cstdint>

#include "byte_buffer.h"
#include "host_boundary/fatal_error.h"

struct HeaderInfo {
    std::int32_t channelCount = 0;      // NumberOfChannels
    std::int32_t dataPoints = 0;        // DataPoints: samples per channel
    std::int32_t samplingInterval = 0;  // SamplingInterval, microseconds
    bool hasDataFile = false;           // a DataFile line was found
    ByteBuffer dataFileName;            // its value (no NUL)
    ByteBuffer dataPath;                // the data file beside the header, NUL-terminated
};

// Reads headerFileName into info, checks that the four required values are
// there and builds the data path. False with fatal set when the file cannot
// be read, a required value is absent, 0 or (for DataPoints and
// NumberOfChannels) negative, or memory runs out.
bool readHeaderFile(const char* headerFileName, HeaderInfo& info, FatalError& fatal) noexcept;

#endif
