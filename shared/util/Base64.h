#pragma once

#include <string>

// The whole file as standard base64 ("=" padding, no line breaks); empty when
// the file cannot be opened, as for an empty file.
std::string Base64EncodeFile(const char* path);
