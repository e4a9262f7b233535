// json.cpp - the little JSON that --json writes.
#include "json.h"

#include <cstdio>

namespace dimodule {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xc3 is negative; compared as it is, it would
        // pass for a control character and be escaped instead of copied.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void JsonObject::Key(const char* key) {
    // The comma goes before every member but the first, so each adder has to call Key before it
    // appends its value.
    if (!members_.empty()) members_ += ",";
    members_ += JsonString(key) + ":";
}

JsonObject& JsonObject::Text(const char* key, const std::string& value) {
    Key(key);
    members_ += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Number(const char* key, std::int64_t value) {
    Key(key);
    members_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Null(const char* key) {
    Key(key);
    members_ += "null";
    return *this;
}

JsonObject& JsonObject::Numbers(const char* key, const std::vector<int>& values) {
    Key(key);
    members_ += "[";
    // No comma before the first value: 0 and 7 give [0,7], and an empty vector gives [].
    for (std::size_t i = 0; i < values.size(); ++i) members_ += (i ? "," : "") + std::to_string(values[i]);
    members_ += "]";
    return *this;
}

JsonObject& JsonObject::Object(const char* key, const JsonObject& value) {
    Key(key);
    // The nested object is rendered here; members added to it afterwards do not show up in this
    // one.
    members_ += value.Line();
    return *this;
}

}  // namespace dimodule
