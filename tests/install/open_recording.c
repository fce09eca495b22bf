/* Built against an installed tree with pkg-config: opens a binary
 * recording, prints its summary and the last row of channel 1, and checks
 * that the library is the version pkg-config describes.
 *   open_recording RECORDING VERSION */
#include <recread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    recread_binary* recording = NULL;
    recread_binary_info info;
    char reason[512];
    int status;
    if (argc != 3) {
        fprintf(stderr, "usage: open_recording RECORDING VERSION\n");
        return 2;
    }
    if (strcmp(recread_version(), argv[2]) != 0) {
        fprintf(stderr, "library version %s, pkg-config says %s\n", recread_version(), argv[2]);
        return 1;
    }
    status = recread_binary_open(argv[1], &recording);
    if (status == RECREAD_OK) status = recread_binary_info_get(recording, &info);
    if (status == RECREAD_OK && info.rows > 0) {
        const int32_t columns[2] = {0, 1};
        double cells[2];
        status = recread_binary_read(recording, info.rows - 1, 1, columns, 2, cells, 1, RECREAD_TIME_RECORDING, NULL);
        if (status == RECREAD_OK)
            printf("%d %d %lld %.17g %.17g\n", info.base_rate, info.channels, (long long)info.rows, cells[0], cells[1]);
    }
    if (status != RECREAD_OK) {
        recread_error alone;
        memset(&alone, 0, sizeof alone);
        alone.status = status;
        recread_describe_error(recording != NULL ? recread_binary_error(recording) : &alone, reason, sizeof reason);
        fprintf(stderr, "open_recording: %s\n", reason);
    }
    recread_binary_close(recording);
    return status == RECREAD_OK ? 0 : 1;
}
