// JSON text for the machine-readable reports of check and info: escaped strings, objects built
// key by key, arrays of values already written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// text between quotes, escaped; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

// An object whose members are written in the order they are added.
struct JsonObject {
    std::string text; // "{" and the members so far; empty before the first
};
void AddMember(JsonObject* object, const char* key, const std::string& jsonValue);
std::string CloseObject(const JsonObject& object);

std::string JsonArray(const std::vector<std::string>& jsonValues);
