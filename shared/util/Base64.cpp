/*
 * Reads a file whole, in binary mode so no bytes are translated, and encodes it three bytes to
 * four characters.
 */
#include "Base64.h"

#include <fstream>
#include <iterator>

namespace {

std::string Base64Encode(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters per started group of three bytes: 4 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The three bytes form 24 bits, cut into four 6-bit alphabet indices.
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                         static_cast<unsigned char>(bytes[i + 1]) << 8 |
                         static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += alphabet[group >> 6 & 63];
        out += alphabet[group & 63];
    }
    size_t rest = bytes.size() - i;
    // One leftover byte gives two characters and "==", two give three and "="; "Ma" becomes TWE=.
    if (rest > 0) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += rest == 2 ? alphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace

std::string Base64EncodeFile(const char* path)
{
    if (!path)
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return Base64Encode(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}
