// What the readers need of Windows beyond the C runtime: positioned reads
// on a C runtime descriptor, a file's identity, the system's error codes as
// errno values, and the host's optional hooks, which Windows cannot bind as
// weak symbols across DLLs and which are looked up by name instead.
// Compiled on Windows only.
#ifndef RUNTIME_PLATFORM_WINDOWS_H
#define RUNTIME_PLATFORM_WINDOWS_H

#include <cstddef>
#include <cstdint>

// Reads up to bytes bytes at position of the open descriptor without moving
// its file pointer for other readers (each read names its own position, so
// threads may read at once). The bytes read (0 at the end of the file), or
// -1 with *error the errno value of the system's error.
std::int64_t windowsReadAt(int descriptor, void* destination, std::size_t bytes, std::int64_t position,
                           int* error) noexcept;

// A descriptor of its own, for reading, to the file descriptor refers to
// (ReOpenFile): its file pointer is its own, so that positioned reads
// through it, which move the pointer of the descriptor they use on Windows,
// leave descriptor's where it is. -1 with *error the errno value when the
// file cannot be opened again (a file whose other handles deny reading).
int windowsReopenForReading(int descriptor, int* error) noexcept;

// Which file a descriptor or a path refers to: its volume's serial number
// and its index on that volume (the same for every name and link of a file,
// in any letter case), its size and its last write time.
struct WindowsFileIdentity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    std::int64_t size = 0;
    std::int64_t writeSeconds = 0;  // since 1601
    long writeNanoseconds = 0;
};
bool windowsIdentifyDescriptor(int descriptor, WindowsFileIdentity& identity) noexcept;
// A path as the host passes it (the ANSI code page); false when it cannot be opened.
bool windowsIdentifyPath(const char* path, WindowsFileIdentity& identity) noexcept;

// memrchr, which the C runtime of Windows lacks: the last byte c among the
// first length bytes of s, or null.
inline void* memrchr(const void* s, int c, std::size_t length) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(s);
    while (length > 0) {
        if (bytes[--length] == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(bytes + length);
    }
    return nullptr;
}

// The errno value closest to a Windows error code (GetLastError).
int errnoFromWindowsError(unsigned long error) noexcept;

// The address of the host's optional function name, looked for in the
// program and then in the host's libmx, libmex and libmat (only when they
// are loaded already); null when none defines it.
using HostHookAddress = void (*)();
HostHookAddress findHostHook(const char* name) noexcept;

template <class Function>
Function* hostHook(const char* name) noexcept {
    return reinterpret_cast<Function*>(findHostHook(name));
}

#endif
