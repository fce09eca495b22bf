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

#include <string>

#include "exchange_recording.h"

// Empty when written, else why not.
std::string writeEeglabDataset(ExchangeRecording& recording, const std::string& output);

#endif
