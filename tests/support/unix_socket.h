// A listening Unix socket bound to a path, closed and unlinked at the end of
// its scope: a file that no call can open, nor is it a regular file.
#ifndef TESTS_SUPPORT_UNIX_SOCKET_H
#define TESTS_SUPPORT_UNIX_SOCKET_H

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace testing_support {

class UnixSocket {
public:
    explicit UnixSocket(std::string path) : path_(std::move(path)) {
        sockaddr_un address{};
        if (path_.size() >= sizeof address.sun_path) return;
        descriptor_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (descriptor_ < 0) return;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }
    ~UnixSocket() {
        if (descriptor_ < 0) return;
        ::close(descriptor_);
        ::unlink(path_.c_str());
    }
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    bool bound() const { return descriptor_ >= 0; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int descriptor_ = -1;
};

}  // namespace testing_support

#endif
