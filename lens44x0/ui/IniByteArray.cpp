/*
 * Renders a byte string the way Qt's ini format writes a byte array value. Bytes are escaped one
 * at a time, and the whole is quoted when any separator appears.
 */
#include "IniByteArray.h"

#include <cstdio>

namespace {

bool IsHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string HexEscape(unsigned char c)
{
    char text[8];
    // Lower-case hex without padding: byte 0x1f becomes \x1f and byte 0x5 becomes \x5.
    std::snprintf(text, sizeof text, "\\x%x", c);
    return text;
}

}  // namespace

std::string IniByteArrayText(const std::string& bytes)
{
    const std::string value = "@ByteArray(" + bytes + ")";
    std::string text;
    bool needsQuotes = false;
    // After a numeric escape a hex digit would read as part of it.
    bool escapeNextIfDigit = false;
    for (const char byte : value) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // Escaped hex digits keep the flag set, so a whole run of them after an escape is escaped
        // too: bytes 0x01, 'a', 'b' give \x1\x61\x62.
        if (escapeNextIfDigit && IsHexDigit(c)) {
            text += HexEscape(c);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        case '\0':
            text += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': text += "\\a"; break;
        case '\b': text += "\\b"; break;
        case '\f': text += "\\f"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        case '\v': text += "\\v"; break;
        case '"':
        case '\\':
            text += '\\';
            text += byte;
            break;
        default:
            if (c <= 0x1F || c >= 0x7F) {
                text += HexEscape(c);
                escapeNextIfDigit = true;
            } else {
                text += byte;
            }
        }
    }
    return needsQuotes ? '"' + text + '"' : text;
}
