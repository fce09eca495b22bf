/* binrec.h alone, prototypes included: each export has exactly its function type. */
#include "binrec/binrec.h"

BinrecGetFileInfo* const binrecGetFileInfoFromC = &getFileInfo;
BinrecReadFile* const binrecReadFileFromC = &readFile;
BinrecReadFileEx* const binrecReadFileExFromC = &readFileEx;
