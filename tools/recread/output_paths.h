// The parts of a path recread names its outputs with: the folder and the
// stem of an input's path. (The folders an output needs are made by the
// writer's standalone::makeFolders.)
#ifndef TOOLS_RECREAD_OUTPUT_PATHS_H
#define TOOLS_RECREAD_OUTPUT_PATHS_H

#include <string>

// The folder of path as typed, as recread names it in messages and makes
// it: "a/b" for "a/b/c.bin", "/" for "/c.bin", "." for "c.bin" (the file
// writer's folderOf, file_writer/folder_of.h, keeps the separator and gives
// "" for a bare name).
std::string parentFolderOf(const std::string& path);

// name in folder: "a/b/c.mat" for "a/b" or "a/b/" (one separator, never two).
std::string pathIn(const std::string& folder, const std::string& name);

// The file name of path without its last extension: "c" for "a/b/c.bin";
// a name that starts with its only dot is kept whole (".c").
std::string stemOf(const std::string& path);

// Where convert remembers that output was converted with warnings (a
// hidden file beside it: ".rec.mat.warnings" for "a/rec.mat", holding their
// text), so that a --strict rerun does not pass the output as up to date.
// A name too long for that is cut and ends in a hash of it whole
// (".NAME~0123456789abcdef.warnings", 255 bytes).
std::string warningsRecordOf(const std::string& output);

#endif
