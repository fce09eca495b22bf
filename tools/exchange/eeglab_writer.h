// An EEGLAB dataset (.set) of a recording: the MAT-file struct variable
// "EEG" that pop_loadset reads, written through the project's MAT-file
// writer (standalone/mat_struct.h: Level 5 below 2 GiB of data, 7.3 from it).
//
// EEG.data is nbchan x pnts doubles, every value as a read gives it; every
// channel on the base rate's time base (srate), as the matrix has it;
// xmin 0, xmax (pnts - 1) / srate, times in milliseconds; one epoch
// (trials 1); chanlocs(i).labels the text recording's channel names or
// "channel N" (urchan N, no positions); ref "common"; event empty, or, when
// channels are truncated, one event "channel N ends" at the first padded
// sample of each; the other fields EEGLAB keeps, empty.
#ifndef TOOLS_EXCHANGE_EEGLAB_WRITER_H
#define TOOLS_EXCHANGE_EEGLAB_WRITER_H

#include <cstdint>
#include <functional>
#include <string>

#include "exchange_recording.h"

// Progress, when set: the recording's rows read into memory (of its rows),
// then the save begun, with the bytes of data it writes (the MAT-file
// writer tells nothing more while it saves; its temporary file's size does).
struct EeglabProgress {
    std::function<void(std::uint64_t done, std::uint64_t total)> read;
    std::function<void(std::uint64_t dataBytes)> saving;
};

// Empty when written, else why not; fileFailed tells a failure of the file's
// save (the reason names the file) from a refusal of the recording.
std::string writeEeglabDataset(ExchangeRecording& recording, const std::string& output, const EeglabProgress& progress,
                               bool& fileFailed);

#endif
