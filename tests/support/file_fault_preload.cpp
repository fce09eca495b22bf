// A fault of the save's system calls (file_writer/file_calls.h) armed in
// recread from outside, for tests of what a user meets: preloaded
// (LD_PRELOAD, inherited by convert's workers), it arms at load time the
// fault that RECREAD_TEST_FILE_FAULT names, "CALL:FAULT:SUCCESSES":
// CALL one of fstat, fsync, pread, rename, fallocate; FAULT "lose" (the file
// at the call's descriptor loses 64 bytes in its middle just before the
// call, as on a device that acknowledges writes it never stores), "limit"
// (the file-size limit lowered to 64 KiB just before the call, SIGXFSZ
// ignored: every later write beyond it fails with EFBIG, as on a failing
// device) or an errno number the call fails with; SUCCESSES the calls of
// that kind that pass first.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "standalone/standalone_host.h"

namespace {

void loseTheMiddle(int descriptor) {
    struct stat status {};
    const char zeros[64] = {};
    if (fstat(descriptor, &status) == 0) (void)!pwrite(descriptor, zeros, sizeof zeros, status.st_size / 2);
}

void lowerTheLimit(int) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64 << 10;
    setrlimit(RLIMIT_FSIZE, &limit);
}

__attribute__((constructor)) void armFromEnvironment() {
    const char* text = std::getenv("RECREAD_TEST_FILE_FAULT");
    if (text == nullptr) return;
    const std::string fault = text;
    const std::size_t first = fault.find(':');
    const std::size_t second = fault.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) return;
    const std::string call = fault.substr(0, first);
    const std::string what = fault.substr(first + 1, second - first - 1);
    const int successes = std::atoi(fault.c_str() + second + 1);
    using standalone::FileCall;
    FileCall kind = FileCall::fstat;
    if (call == "fsync")
        kind = FileCall::fsync;
    else if (call == "pread")
        kind = FileCall::pread;
    else if (call == "rename")
        kind = FileCall::rename;
    else if (call == "fallocate")
        kind = FileCall::fallocate;
    else if (call != "fstat")
        return;
    if (what == "lose")
        standalone::beforeFileCall(kind, loseTheMiddle, successes);
    else if (what == "limit")
        standalone::beforeFileCall(kind, lowerTheLimit, successes);
    else
        standalone::failFileCall(kind, std::atoi(what.c_str()), successes);
}

}  // namespace
