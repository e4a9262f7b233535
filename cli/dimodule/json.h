// json.h - JSON objects written as one line, for --json.
#ifndef DIMODULE_JSON_H
#define DIMODULE_JSON_H

#include <cstdint>
#include <string>
#include <vector>

namespace dimodule {

// Members in the order they are added; text is escaped as JSON asks
// (quotes, backslashes, control characters), UTF-8 passed through.
class JsonObject {
public:
    JsonObject& Text(const char* key, const std::string& value);
    JsonObject& Number(const char* key, std::int64_t value);
    JsonObject& Null(const char* key);
    JsonObject& Numbers(const char* key, const std::vector<int>& values);
    JsonObject& Object(const char* key, const JsonObject& value);
    std::string Line() const { return "{" + members_ + "}"; }

private:
    void Key(const char* key);
    std::string members_;
};

std::string JsonString(const std::string& text);

}  // namespace dimodule

#endif  // DIMODULE_JSON_H
