/* txtrec.h alone, prototype included: the export has exactly its function type. */
#include "txtrec/txtrec.h"

TxtrecReadFile* const txtrecReadFileFromC = &readFile;
