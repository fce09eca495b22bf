#include "text_recording_lines.h"

#include <recread.h>

namespace {

struct TextHandle {
    recread_text* handle = nullptr;
    ~TextHandle() { recread_text_close(handle); }
};

}  // namespace

std::optional<TextRecordingLines> scanTextRecording(const std::string& headerPath) {
    TextHandle text;
    if (recread_text_open(headerPath.c_str(), &text.handle) != RECREAD_OK) return std::nullopt;
    return scanTextRecording(text.handle);
}

std::optional<TextRecordingLines> scanTextRecording(recread_text* handle) {
    recread_text_info info{};
    if (recread_text_info_get(handle, &info) != RECREAD_OK) return std::nullopt;
    if (recread_text_scan(handle, nullptr, nullptr) != RECREAD_OK) return std::nullopt;
    TextRecordingLines found;
    found.channels = info.channels;
    found.dataPoints = info.data_points;
    found.dataPath = info.data_path != nullptr ? info.data_path : "";
    std::int64_t count = recread_text_line_count(handle);
    found.lines.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        recread_text_line line{};
        if (recread_text_line_get(handle, i, &line) != RECREAD_OK) return std::nullopt;
        TextLine kept;
        kept.number = line.number;
        kept.named = line.name != nullptr;
        if (kept.named) kept.name.assign(line.name, line.name_length);
        kept.values = line.values;
        found.lines.push_back(std::move(kept));
    }
    return found;
}
