#pragma once

#include <string>
#include <string_view>

// Checks on user or instrument text before it is placed into an instrument
// command. Each returns the message to show (caption "Error"), naming the
// field, or an empty text when the value may be sent.

// Refuses "(", ")", CR, LF, TAB and NUL: they would change the command's tree.
std::string CommandTextProblem(std::string_view fieldName, std::string_view text);

// Refuses a text unless, trimmed of blanks, the whole of it reads as a number
// in the C locale.
std::string CommandNumberProblem(std::string_view fieldName, std::string_view text);
