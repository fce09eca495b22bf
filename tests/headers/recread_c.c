/* recread.h in a C99 program: the binary functions have the types a C
 * caller expects, and a C program links and calls them. */
#include <recread.h>

#include <stddef.h>

typedef int BinaryOpen(const char*, recread_binary**);
typedef int BinaryRead(recread_binary*, int64_t, int64_t, const int32_t*, int32_t, double*, size_t, int, int64_t*);

static BinaryOpen* const binaryOpenFromC = &recread_binary_open;
static BinaryRead* const binaryReadFromC = &recread_binary_read;

static int stopAtOnce(void* user, uint64_t done, uint64_t total) {
    (void)user;
    return done <= total;
}

/* Opens path, reads its first row of every column into row (room for 256
 * doubles) with a progress callback that stops the read, and returns the
 * status of the read; the open status when the open fails. */
int recreadFromC(const char* path, double* row) {
    recread_binary* handle = NULL;
    recread_binary_info info;
    recread_error const* error;
    int64_t rows = 0;
    int status = binaryOpenFromC(path, &handle);
    if (status != RECREAD_OK) {
        error = recread_binary_error(handle);
        status = error != NULL ? error->status : RECREAD_E_ARGUMENT;
        recread_binary_close(handle);
        return status;
    }
    if (recread_binary_info_get(handle, &info) != RECREAD_OK || info.channels > 255) {
        recread_binary_close(handle);
        return RECREAD_E_ARGUMENT;
    }
    recread_binary_set_progress(handle, &stopAtOnce, NULL);
    status = binaryReadFromC(handle, 0, 1, NULL, 0, row, 1, RECREAD_TIME_RECORDING, &rows);
    recread_binary_close(handle);
    return recread_identify(path) == RECREAD_KIND_BINARY ? status : RECREAD_E_WRONG_KIND;
}
