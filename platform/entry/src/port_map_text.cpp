// port_map_text.cpp - the I/O library's map of COM names (tolv_GetPortMap)
// as `--ports` shows it:
//
//   COM3:   socket://ds-hall3:4001   TOLV_COM3
//   COM12:  /dev/ttyUSB1             /home/op/.config/tolvsdk/ports:2
//   Any other COMn: is /dev/ttyS(n-1).
#include <algorithm>
#include <string>
#include <vector>

#include <TolvSdk.h>

#include "port_map_text.h"

namespace start {
namespace {

// The library's text: "NAME\tLINE\tORIGIN\n" per entry.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> row;
        std::size_t field = at;
        for (std::size_t tab; (tab = text.find('\t', field)) < end; field = tab + 1)
            row.push_back(text.substr(field, tab - field));
        row.push_back(text.substr(field, end - field));
        rows.push_back(row);
        at = end + 1;
    }
    return rows;
}

std::string LibraryReason() {
    std::string reason(512, '\0');
    const int length = tolv_GetLastReason(&reason[0], static_cast<int>(reason.size()));
    reason.resize(
        static_cast<std::size_t>(std::min<int>(std::max(length, 0), static_cast<int>(reason.size()) - 1)));
    return reason;
}

}  // namespace

std::string PortMapText(std::string* reason) {
    // The map may have grown between two calls (a file written): ask
    // again until it fits.
    int length = tolv_GetPortMap(nullptr, 0);
    std::string text;
    while (length >= 0) {
        text.assign(static_cast<std::size_t>(length) + 1, '\0');
        const int now = tolv_GetPortMap(&text[0], length + 1);
        const bool fitted = now <= length;
        length = now;
        if (fitted) break;
    }
    if (length < 0) {
        *reason = LibraryReason();
        return "";
    }
    text.resize(static_cast<std::size_t>(length));

    const std::vector<std::vector<std::string>> rows = Rows(text);
    std::size_t widths[2] = {0, 0};
    for (const auto& row : rows)
        for (std::size_t i = 0; i < 2 && i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    std::string table;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            table += row[i];
            if (i + 1 < row.size())
                table += std::string(widths[std::min<std::size_t>(i, 1)] - row[i].size() + 2, ' ');
        }
        table += '\n';
    }
    table += rows.empty() ? "No COM name is mapped: each COMn: is /dev/ttyS(n-1).\n"
                          : "Any other COMn: is /dev/ttyS(n-1).\n";
    return table;
}

}  // namespace start
