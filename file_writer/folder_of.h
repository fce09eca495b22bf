// The folder part of a path, as every part of the file writer and the
// stand-in's saves takes it: up to and with its last separator ('/'; on
// Windows also '\' and a drive's ':'), or "" for a bare name.
#ifndef FILE_WRITER_FOLDER_OF_H
#define FILE_WRITER_FOLDER_OF_H

#include <string>

namespace standalone::internal {

inline std::string folderOf(const std::string& path) {
#ifdef _WIN32
    const std::size_t end = path.find_last_of("\\/:");
#else
    const std::size_t end = path.rfind('/');
#endif
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

}  // namespace standalone::internal

#endif
