// Text recordings made to order: a header file of key=value lines and, beside
// it, its data file with one line per channel.
#ifndef SAMPLES_SAMPLE_TEXT_RECORDING_H
#define SAMPLES_SAMPLE_TEXT_RECORDING_H

#include <cstdint>
#include <string>

// Name of channel index (0-based) as the sample recordings write it: the
// 10-20 electrode names Fp1, Fp2, F3, F4, C3, C4, ... for the first 19
// channels, then Ch20, Ch21, ...
std::string sampleChannelName(int index);

// Writes the header file headerPath ("[Common Infos]" section line,
// DataFormat=ASCII, DataFile=<stem>.dat, NumberOfChannels, DataPoints,
// SamplingInterval) and the data file <stem>.dat beside it: per channel one
// line of its name and points values (signal plus noise, three decimals,
// magnitude below 1000), each value followed by a blank, then a line feed.
// The values depend only on seed. false when a file cannot be written or an
// argument is out of range (channels < 1, points < 1, interval 0).
bool writeSampleTextRecording(const std::string& headerPath, int channels, std::int32_t points,
                              std::int32_t samplingIntervalMicros, unsigned seed);

#endif
