// Every fatal message of the text recording reader's export, in one table;
// the hand-off's own texts are in host_boundary/messages.h. The header and
// data-file texts are German, in code page 1252 ("ö" is the single byte 0xF6).
#ifndef TXTREC_MESSAGES_H
#define TXTREC_MESSAGES_H

namespace txtrec_messages {

inline constexpr char headerUnreadable[] = "Datei konnte nicht geladen werden!\n";
inline constexpr char dataFileMissing[] = "DataFile konnte nicht ermittelt werden!\n";
inline constexpr char samplingIntervalMissing[] = "SamplingInterval konnte nicht ermittelt werden!\n";
inline constexpr char dataPointsMissing[] = "DataPoints konnte nicht ermittelt werden!\n";
inline constexpr char channelCountMissing[] = "NumberOfChannels konnte nicht ermittelt werden!\n";
inline constexpr char dataFileUnreadable[] = "DatFile konnte nicht ge\xF6" "ffnet werden!\n";

// A buffer of the reader's own that cannot get memory; %s names it (what a
// ReadFailure names, core/text/text_failures.h).
inline constexpr char outOfMemory[] = "Not enough memory to read the recording: no room for %s.\n";

// %s: the MAT-file name as given.
inline constexpr char saveOverInput[] =
      "Refusing to save the MAT-file over the header or data file it is read from: %s\n";

}  // namespace txtrec_messages

#endif
