// What recread's info and check use of the binary reader until they read
// through the contract (core/recread.h): the recording opened by name, its
// layout with the message the exports would raise for it, and the longest
// channel. Nothing here prints.
#ifndef BINREC_RECORDING_FILE_H
#define BINREC_RECORDING_FILE_H

#include <cstdint>
#include <memory>

#include "host_boundary/fatal_error.h"
#include "recording_input.h"
#include "recording_layout.h"

using RecordingStream = std::unique_ptr<RecordingInput>;

// Opens fileName and finds its size in bytes. Null when the file cannot be
// opened or is not a regular file; nothing blocks.
RecordingStream openRecording(const char* fileName, std::int64_t& fileSize) noexcept;

// Reads the layout of an opened recording. false with the exports' message
// in fatal when the header or table is short or a descriptor is refused.
// fileSize and printRate are those of the earlier interface: the size is
// the input's own, and no rate line is printed.
bool readRecordingLayout(RecordingInput* input, std::int64_t fileSize, bool printRate, RecordingLayout& layout,
                         FatalError& fatal) noexcept;

// Longest channel length M (0 for no channels).
std::int64_t findLongestChannel(const ChannelDescriptor* descriptors, std::int32_t channelCount) noexcept;

#endif
