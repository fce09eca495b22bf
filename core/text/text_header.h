// The header file of a text recording: lines pairing a key with a value
// around an equals sign, naming the data file and giving its dimensions.
#ifndef CORE_TEXT_TEXT_HEADER_H
#define CORE_TEXT_TEXT_HEADER_H

#include <cstddef>
#include <cstdint>

#include "byte_buffer.h"
#include "core/read_failure.h"

// The header's keys, in one table: the four the reader needs, and one it
// may hold that tells nothing the reader needs.
namespace text_keys {

inline constexpr char dataFile[] = "DataFile";
inline constexpr char samplingInterval[] = "SamplingInterval";
inline constexpr char dataPoints[] = "DataPoints";
inline constexpr char numberOfChannels[] = "NumberOfChannels";
inline constexpr char dataFormat[] = "DataFormat";

// Every key a header's line may start with.
inline constexpr const char* all[] = {dataFormat, numberOfChannels, dataPoints, samplingInterval, dataFile};

}  // namespace text_keys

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

// The same of the open header file descriptor (checked by the caller: a
// regular file), read from its start; headerFileName names it for the data
// path (the empty string: the DataFile value as it is).
bool readHeaderDescriptor(int descriptor, const char* headerFileName, HeaderInfo& info, ReadFailure& failure) noexcept;

#endif
