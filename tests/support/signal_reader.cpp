// The reading core's binary read for the test of recread convert's workers
// that die: preloaded into recread (LD_PRELOAD, inherited by its workers) in
// front of librecread, recread_binary_read of a recording of 777 rows ends
// its process by the signal RECREAD_TEST_SIGNAL names; every other read is
// the real core's.
#include <dlfcn.h>

#include <csignal>
#include <cstdlib>

#include <recread.h>

extern "C" RECREAD_API int recread_binary_read(recread_binary* handle, int64_t first, int64_t count,
                                               const int32_t* columns, int32_t column_count, double* destination,
                                               size_t stride, int flags, int64_t* rows_read) {
    recread_binary_info info{};
    const char* signal = std::getenv("RECREAD_TEST_SIGNAL");
    if (signal != nullptr && recread_binary_info_get(handle, &info) == RECREAD_OK && info.rows == 777) {
        std::raise(std::atoi(signal));
    }
    using Read = int (*)(recread_binary*, int64_t, int64_t, const int32_t*, int32_t, double*, size_t, int, int64_t*);
    auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "recread_binary_read"));
    return real(handle, first, count, columns, column_count, destination, stride, flags, rows_read);
}
