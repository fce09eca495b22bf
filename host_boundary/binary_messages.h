// Every text of the binary recording reader, in one table: the fatal
// messages of libbinrec's exports and their console lines, which recread
// shows alike for the same recordings (without the line feed that ends a
// fatal message); the hand-off's own texts are in messages.h beside this
// file. Channels are counted from 1.
#ifndef HOST_BOUNDARY_BINARY_MESSAGES_H
#define HOST_BOUNDARY_BINARY_MESSAGES_H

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

// recread's text for a block it could not read with the system's reason:
// %d the channel, %s the reason.
inline constexpr char blockUnreadableBecause[] = "Channel %d: data block could not be read: %s\n";

}  // namespace binrec_messages

// The lines the exports print on the host's console as they read: the rate
// once the header is read, each channel's size (with a warning after a
// truncated one), then for each channel read its scan rate, its offset and
// an empty line.
namespace binrec_console {

// %d: the base rate.
inline constexpr char rate[] = "rate = %d\n";
// %d or %lld: a channel's samples.
inline constexpr char size[] = "size: %d\n";
inline constexpr char largeSize[] = "size: %lld\n";
// %d: the channel; %lld: its samples declared, then those in the file.
inline constexpr char truncatedChannel[] = "Warning: channel %d is truncated: %lld samples declared, %lld in the file.\n";
// %d: whole samples per second (the base rate divided by the scan divider, truncated).
inline constexpr char scanRate[] = "scanrate=%d\n";
// %X: the channel's data offset.
inline constexpr char channelOffset[] = "channeloff: %X\n";
inline constexpr char channelEnd[] = "\n";

}  // namespace binrec_console

#endif
