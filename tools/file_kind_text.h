// What a file is when a reader could not read it because it is a recording
// of the other kind or a text recording's data file: asked of the reading
// core (recread_identify) after the failure, told in one sentence that
// recread and Octave share, each naming its own way to the right reader.
#ifndef TOOLS_FILE_KIND_TEXT_H
#define TOOLS_FILE_KIND_TEXT_H

#include <optional>
#include <string>

// How a way in reads each kind ("`recread read`", "`recread text`").
struct KindReaders {
    const char* binary;
    const char* text;
};

inline constexpr KindReaders recreadCommands{"`recread read`", "`recread text`"};

// The reader that failed.
enum class TriedReader { binary, text };

// A failure of that reader (status) that the file's content caused: a binary
// header or channel table the binary reader cannot take, a text header
// without its required keys.
bool isContentFailure(TriedReader tried, int status);

// When path failed that way and the core finds it to be another kind of
// file: "rec.hdr is a text recording's header: use `recread text`",
// "rec.bin is a binary recording: use `recread read`", "rec.dat is the data
// file of a text recording: open its header" (UTF-8, the path as
// terminal_text shows it). Nothing for any other failure or file.
std::optional<std::string> otherKindText(const std::string& path, TriedReader tried, int status,
                                         const KindReaders& readers);

#endif
