// JSON text written by hand for the machine-readable reports: strings escaped as RFC 8259 asks,
// and bytes that are not UTF-8 (a file name may hold any) replaced by U+FFFD.
#include "json_text.h"

#include <cstdio>

namespace {

constexpr char replacementCharacter[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// The length of the well-formed UTF-8 sequence at text[at], or 0 when it is not one: no
// overlong forms, no surrogates, nothing past U+10FFFF.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
    auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead > 0xF4 || length == 0 || at + length > text.size()) {
        return 0;
    }
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead == 0xE0) {
        low = 0xA0;
    } else if (lead == 0xED) {
        high = 0x9F;
    } else if (lead == 0xF0) {
        low = 0x90;
    } else if (lead == 0xF4) {
        high = 0x8F;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; i++) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void AppendEscaped(std::string* json, uint8_t byte) {
    switch (byte) {
    case '"': *json += "\\\""; return;
    case '\\': *json += "\\\\"; return;
    case '\b': *json += "\\b"; return;
    case '\f': *json += "\\f"; return;
    case '\n': *json += "\\n"; return;
    case '\r': *json += "\\r"; return;
    case '\t': *json += "\\t"; return;
    default: break;
    }
    char escape[8];
    std::snprintf(escape, sizeof(escape), "\\u%04x", byte);
    *json += escape;
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        uint8_t byte = static_cast<uint8_t>(text[at]);
        if (byte < 0x20 || byte == '"' || byte == '\\') {
            AppendEscaped(&json, byte);
            at++;
        } else if (byte < 0x80) {
            json += static_cast<char>(byte);
            at++;
        } else if (size_t length = Utf8SequenceLength(text, at); length != 0) {
            json.append(text, at, length);
            at += length;
        } else {
            json += replacementCharacter;
            at++;
        }
    }
    return json + "\"";
}

void AddMember(JsonObject* object, const char* key, const std::string& jsonValue) {
    object->text += object->text.empty() ? "{" : ",";
    object->text += JsonString(key) + ":" + jsonValue;
}

std::string CloseObject(const JsonObject& object) {
    return object.text.empty() ? "{}" : object.text + "}";
}

std::string JsonArray(const std::vector<std::string>& jsonValues) {
    std::string json = "[";
    for (size_t i = 0; i < jsonValues.size(); i++) {
        json += (i == 0 ? "" : ",") + jsonValues[i];
    }
    return json + "]";
}
