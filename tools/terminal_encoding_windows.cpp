#include "terminal_encoding.h"

#include <io.h>
#include <windows.h>

#include "terminal_text.h"

namespace {

bool isConsole(int descriptor) {
    DWORD mode = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The code page recread's text is shown in: the console's, when standard
// output or standard error is one, else the ANSI code page (files, pipes).
UINT outputCodePage() {
    const UINT console = isConsole(1) || isConsole(2) ? GetConsoleOutputCP() : 0;
    return console != 0 ? console : GetACP();
}

// text of code page from as UTF-16; empty when it is not in it (strict) or is empty.
std::wstring wide(UINT from, std::string_view text, bool strict) {
    if (text.empty()) return {};
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int length = MultiByteToWideChar(from, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(from, flags, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::string narrow(UINT to, const std::wstring& text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(to, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(to, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

}  // namespace

// The C locale stays: numbers are formatted alike everywhere, and the code pages come from the system.
void useLocaleEncoding() {}

bool terminalIsUtf8() { return outputCodePage() == CP_UTF8; }

std::string utf8ToTerminal(const std::string& utf8) {
    // A character the code page lacks becomes its best fit or "?".
    const std::string out = narrow(outputCodePage(), wide(CP_UTF8, utf8, false));
    return out.empty() ? utf8 : out;
}

std::string terminalToUtf8(std::string_view typed) {
    const UINT typedIn = GetACP();
    if (typedIn == CP_UTF8) return std::string(typed);
    const std::wstring text = wide(typedIn, typed, true);
    return text.empty() ? std::string(typed) : narrow(CP_UTF8, text);
}

std::string pathAsUtf8(std::string_view path) { return terminalToUtf8(path); }
