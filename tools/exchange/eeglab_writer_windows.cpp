// Windows: the stand-in's own Level 5 writer there stores double matrices only.
#include "eeglab_writer.h"

std::string writeEeglabDataset(ExchangeRecording&, const std::string&, const EeglabProgress&, bool& fileFailed) {
    fileFailed = false;
    return "EEGLAB datasets are not written on Windows";
}
