// The paths of recread's outputs: the folder and the stem of a path as
// recread names outputs after their inputs, and the folders an output
// needs, made when missing.
#ifndef TOOLS_RECREAD_OUTPUT_PATHS_H
#define TOOLS_RECREAD_OUTPUT_PATHS_H

#include <string>

// The folder of path as typed: "a/b" for "a/b/c.bin", "/" for "/c.bin",
// "." for "c.bin".
std::string folderOf(const std::string& path);

// The file name of path without its last extension: "c" for "a/b/c.bin";
// a name that starts with its only dot is kept whole (".c").
std::string stemOf(const std::string& path);

// Makes the folder path and those above it that are missing: 0, or the
// system's reason (an errno value; ENOTDIR when path or a folder above it
// is a file). An empty path is the current folder.
int makeFolders(const std::string& path);

#endif
