/*
 * Finds the form in which typed UTF-8 channel names stand in a text recording's data file and
 * rewrites a channel list accordingly. channelListForData hands the names the recording was
 * scanned with to nameInDataFile one by one, and joins a new list if one of them changed. The
 * conversion to code page 1252 looks characters up in a table, built on first use by running
 * appendCp1252AsUtf8 over the upper 128 bytes.
 */
#include "channel_names.h"

#include <map>
#include <optional>

#include <recread.h>

#include "runtime/ascii_case.h"
#include "tools/cp1252_text.h"

namespace {

// UTF-8 form -> code page 1252 byte, for the bytes 0x80 to 0xFF the code page assigns.
const std::map<std::string, char>& cp1252Bytes() {
    static const std::map<std::string, char> bytes = [] {
        std::map<std::string, char> table;
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            std::string utf8;
            appendCp1252AsUtf8(utf8, static_cast<unsigned char>(byte));
            // U+FFFD stands for a byte the code page leaves unassigned; entering it would turn a
            // typed replacement character into such a byte.
            if (utf8 != "\xEF\xBF\xBD") table.emplace(utf8, static_cast<char>(byte));
        }
        return table;
    }();
    return bytes;
}

// Bytes that cannot start a multi-byte character give 0: continuation bytes, 0xC0 and 0xC1, and
// those above 0xF4.
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool hasLine(const TextRecordingLines& recording, const std::string& name) {
    for (const TextLine& line : recording.lines)
        if (line.named && equalsAsciiFolded(line.name.data(), line.name.size(), name.data(), name.size())) return true;
    return false;
}

// UTF-8 text in code page 1252; nothing when it is not UTF-8 or has a
// character the code page lacks.
std::optional<std::string> cp1252FromUtf8(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        std::size_t length = utf8Length(lead);
        if (length == 0 || i + length > text.size()) return std::nullopt;
        // Characters of four bytes and those with broken continuation bytes are not in the table,
        // so this lookup turns them away too.
        auto found = cp1252Bytes().find(std::string(text.substr(i, length)));
        if (found == cp1252Bytes().end()) return std::nullopt;
        out += found->second;
        i += length;
    }
    return out;
}

// The bytes the typed name has in the data file; nothing when no line has it.
std::optional<std::string> nameInDataFile(const TextRecordingLines& recording, const std::string& typed) {
    if (hasLine(recording, typed)) return typed;
    std::optional<std::string> cp1252 = cp1252FromUtf8(typed);
    // For pure ASCII the two forms are equal, and a second search would find nothing new.
    if (cp1252 && *cp1252 != typed && hasLine(recording, *cp1252)) return cp1252;
    return std::nullopt;
}

}  // namespace

std::vector<std::string> channelListNames(const recread_text* handle, const std::string& list) {
    std::vector<std::string> names;
    const std::int64_t columns = recread_text_columns(handle, list.c_str());
    for (std::int64_t column = 1; column <= columns; ++column) {
        const char* name = nullptr;
        std::size_t length = 0;
        if (recread_text_column_name(handle, list.c_str(), column, &name, &length) != RECREAD_OK || name == nullptr) break;
        names.emplace_back(name, length);
    }
    return names;
}

std::string channelListForData(const std::string& list, const TextRecordingLines& recording) {
    std::vector<std::string> names = recording.typedNames;
    bool changed = false;
    for (std::string& name : names) {
        std::optional<std::string> inFile = nameInDataFile(recording, name);
        if (inFile && *inFile != name) {
            name = *inFile;
            changed = true;
        }
    }
    if (!changed) return list;
    // A changed list is joined with single colons, so extra colons of the given list are not kept.
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ":") + name;
    return joined;
}

bool hasNonAsciiName(std::string_view list) {
    // The cast matters where char is signed: the byte 0xC3 would be negative and never reach 0x80.
    for (char c : list)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}
