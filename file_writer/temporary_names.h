// The naming rule of temporary files (temporary_files.cpp): .NAME.tmp-XXXXXX
// beside the target, NAME cut to fit, each with its lock file
// .NAME.tmp-XXXXXX.lock; and the name older versions gave a lock file while
// locking it.
#ifndef FILE_WRITER_TEMPORARY_NAMES_H
#define FILE_WRITER_TEMPORARY_NAMES_H

#include <ctime>
#include <string>

namespace standalone::internal::temporaries {

inline constexpr char suffix[] = ".tmp-";
inline constexpr std::size_t randomLetters = 6;
inline constexpr std::size_t suffixLength = sizeof suffix - 1 + randomLetters;
inline constexpr char lockSuffix[] = ".lock";
inline constexpr std::size_t lockSuffixLength = sizeof lockSuffix - 1;
// The name older versions gave a lock file while it was being locked,
// where the file system has no O_TMPFILE; one they left goes after a minute.
inline constexpr char stagingPrefix[] = ".recread-lock-";
inline constexpr std::time_t stagingSeconds = 60;

bool endsWith(const std::string& text, const char* end, std::size_t length);
// Whether name (no folder) is a temporary file's: ".", a name, ".tmp-", six letters or digits.
bool isTemporaryName(const std::string& name);
// The name in a temporary file's name for the target named base: base, cut
// where the temporary file's lock file would not fit NAME_MAX, at the start
// of a UTF-8 character (never inside one).
std::string nameInTemporary(const std::string& base);
// Six letters and digits, different at every call.
std::string randomName();
// The path that reaches an open file by its descriptor (/proc/self/fd/N).
std::string descriptorPath(int descriptor);

}  // namespace standalone::internal::temporaries

#endif
