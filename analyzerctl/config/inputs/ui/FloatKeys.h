#pragma once

class QKeyEvent;

// The keys a number field accepts: digits, ".", "e", "E", "-" and backspace;
// keys that type nothing (moves, shortcuts) pass as well.
bool IsFloatKey(const QKeyEvent* key);
