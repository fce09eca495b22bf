/* Both public headers in one C file, as a host that loads the readers by name uses them. */
#define RECREAD_LOAD_BY_NAME
#include "binrec/binrec.h"
#include "txtrec/txtrec.h"

#include <stddef.h>

/* The four function types, as a host would hold the looked-up addresses. */
int publicHeadersFromC(void) {
    BinrecGetFileInfo* getFileInfo = NULL;
    BinrecReadFile* binaryRead = NULL;
    BinrecReadFileEx* windowedRead = NULL;
    TxtrecReadFile* textRead = NULL;
    return (getFileInfo == NULL) + (binaryRead == NULL) + (windowedRead == NULL) + (textRead == NULL);
}
