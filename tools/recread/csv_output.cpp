#include "csv_output.h"

#include <charconv>

#include "tools/terminal_text.h"

namespace {

// A name as messages show it (UTF-8, a control character such as an escape,
// a NUL or a line feed as \xHH, so that the header stays one line of
// visible text), quoted where it holds a comma or a quotation mark.
void appendField(std::string& out, const std::string& name) {
    std::string text = nameText(name);
    if (text.find_first_of(",\"") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::vector<std::string> columnNames(std::size_t columns, const std::vector<std::string>& names) {
    std::vector<std::string> all{"time_ms"};
    for (std::size_t c = 1; c < columns; ++c) {
        all.push_back(c - 1 < names.size() ? names[c - 1] : "channel_" + std::to_string(c));
    }
    return all;
}

void appendCsvHeader(std::string& buffer, std::size_t columns, const std::vector<std::string>& names) {
    std::vector<std::string> header = columnNames(columns, names);
    for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) buffer += ',';
        appendField(buffer, header[c]);
    }
    buffer += '\n';
}

bool writeCsvRows(BlockWriter& out, const double* data, std::size_t rows, std::size_t columns, std::size_t stride) {
    std::string& buffer = out.buffer();
    char text[32];
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) buffer += ',';
            auto [end, error] = std::to_chars(text, text + sizeof text, data[c * stride + r]);
            buffer.append(text, error == std::errc() ? end : text);
        }
        buffer += '\n';
        if (!out.writeIfLarge()) return false;
    }
    return true;
}

bool writeCsv(BlockWriter& out, const mxArray* matrix, const std::vector<std::string>& names) {
    const std::size_t rows = mxGetM(matrix);
    const std::size_t columns = mxGetN(matrix);
    appendCsvHeader(out.buffer(), columns, names);
    return writeCsvRows(out, mxGetPr(matrix), rows, columns, rows) && out.flush();
}
