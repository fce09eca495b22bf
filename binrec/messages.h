// Every fatal message of the binary recording reader, in one table; the
// hand-off's own texts are in host_boundary/messages.h. Channels are counted from 1.
#ifndef BINREC_MESSAGES_H
#define BINREC_MESSAGES_H

namespace binrec_messages {

inline constexpr char headerTruncated[] = "Recording header is truncated: expected 36 bytes.\n";
// %d: the descriptors the header announces.
inline constexpr char tableTruncated[] = "Channel table is truncated: expected %d descriptors.\n";
// %d: the channel, then its width code.
inline constexpr char unsupportedWidthCode[] = "Channel %d: unsupported width code %d.\n";
// %d: the channel.
inline constexpr char scanDividerZero[] = "Channel %d: scan divider is 0.\n";
inline constexpr char blockUnreadable[] = "Channel %d: data block could not be read.\n";
// %d: the skip asked for.
inline constexpr char negativeSkip[] = "Invalid skip %d: the number of rows to skip must not be negative.\n";
// %s: the MAT-file name as given.
inline constexpr char saveOverInput[] = "Refusing to save the MAT-file over the recording it is read from: %s\n";

}  // namespace binrec_messages

#endif
