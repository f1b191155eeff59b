#pragma once

#include "ModelKind.h"

#include <string>

// The parenthesised section that name opens ("(" + name followed by "(",
// " " or ")") in an analyzer's configuration text, through its own closing
// parenthesis; "" when none is complete.
std::string ExtractSection(const std::string& name, const std::string& text);

// The instrument software versions this program works with: the first
// number at most 8 and the second at most 15 ("x.y.z"; the third is not
// compared).
bool IsVersionCompatible(const std::string& version, ModelKind modelKind);
