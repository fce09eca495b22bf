// The header file of a text recording: lines pairing a key with a value
// around an equals sign, naming the data file and giving its dimensions.
#ifndef CORE_TEXT_TEXT_HEADER_H
#define CORE_TEXT_TEXT_HEADER_H

#include <cstddef>
#include <cstdint>

#include "byte_buffer.h"
#include "core/read_failure.h"

struct HeaderInfo {
    std::int32_t channelCount = 0;      // NumberOfChannels
    std::int32_t dataPoints = 0;        // DataPoints: samples per channel
    std::int32_t samplingInterval = 0;  // SamplingInterval, microseconds
    bool hasDataFile = false;           // a DataFile line was found
    ByteBuffer dataFileName;            // its value (no NUL)
    ByteBuffer dataPath;                // the data file beside the header, NUL-terminated
    std::size_t directoryLength = 0;    // of the header's directory at the start of dataPath
};

// Reads headerFileName into info, checks that the four required values are
// there and builds the data path. False with failure set when the file
// cannot be opened or read (role RECREAD_FILE_HEADER), a required value is
// absent, 0 or (for DataPoints and NumberOfChannels) negative (checked in
// the order DataFile, SamplingInterval, DataPoints, NumberOfChannels, with
// the key's name), or memory runs out.
bool readHeaderFile(const char* headerFileName, HeaderInfo& info, ReadFailure& failure) noexcept;

#endif
