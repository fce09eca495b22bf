/* Both public headers in one C file, as a host that loads the readers by name
 * uses them: each of the four function types called from C with the arguments
 * a host passes (extreme counts included), its result handed back. The C++
 * side gives functions of its own types and checks what arrives. */
#define RECREAD_LOAD_BY_NAME
#include "binrec/binrec.h"
#include "txtrec/txtrec.h"

#include <stddef.h>

void publicHeadersFromC(BinrecGetFileInfo* getFileInfo, BinrecReadFile* binaryRead, BinrecReadFileEx* windowedRead,
                        TxtrecReadFile* textRead, mxArray* results[5]) {
    results[0] = getFileInfo("info.bin");
    results[1] = binaryRead("whole.bin", "whole.mat");
    results[2] = windowedRead("window.bin", -2147483647 - 1, 2147483647);
    results[3] = windowedRead("rest.bin", 100000, -1);
    results[4] = textRead("rec.hdr", NULL, "Fp2:Fp1");
}
