#pragma once

#include <string>

// A byte array as Qt's settings store writes it into an ini file:
// "@ByteArray(" + the bytes + ")", control bytes, bytes from 0x7F on, '"' and
// '\' escaped with a backslash, the whole in quotes when it holds ';', ','
// or '='. QSettings reads it back as the same bytes.
std::string IniByteArrayText(const std::string& bytes);
