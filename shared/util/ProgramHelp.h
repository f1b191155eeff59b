#pragma once

// What a program prints for its only argument "--help" (usage, the lines
// after "Usage: program") or "--version" ("program 8.9.5"), on standard
// output. Called before the application object is made, so neither needs a
// display. True when it printed and the program ends there.
bool PrintHelpOrVersion(int argc, char** argv, const char* program, const char* usage);
