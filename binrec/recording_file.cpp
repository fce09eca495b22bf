/*
 * Wraps RecordingInput and the two-argument readRecordingLayout for callers that want a null or
 * false result and a ready message instead of a ReadFailure.
 */
#include "recording_file.h"

#include <algorithm>
#include <new>

#include "failure_messages.h"

RecordingStream openRecording(const char* fileName, std::int64_t& fileSize) noexcept {
    fileSize = 0;
    RecordingStream input(new (std::nothrow) RecordingInput);
    // A failed allocation and a failed open both give null, and fileSize stays 0.
    if (!input || input->open(fileName).failed()) return nullptr;
    fileSize = input->size();
    return input;
}

bool readRecordingLayout(RecordingInput* input, std::int64_t, bool, RecordingLayout& layout,
                         FatalError& fatal) noexcept {
    // Passing a reference selects the two-argument overload, not this function again.
    ReadFailure failure = readRecordingLayout(*input, layout);
    if (!failure.failed()) return true;
    formatFailureMessage(failure, layout.baseRate > 0, fatal.text, sizeof fatal.text);
    return false;
}

std::int64_t findLongestChannel(const ChannelDescriptor* descriptors, std::int32_t channelCount) noexcept {
    std::int64_t longest = 0;
    // Compares stored samples, not rows: 5 samples at divider 4 count as 5.
    for (int i = 0; i < channelCount; ++i) longest = std::max(longest, descriptors[i].sampleCount);
    return longest;
}
