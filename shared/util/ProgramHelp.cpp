/*
 * Compares the only argument with "--help" and "--version", then prints the usage or the program
 * name and KV_SOFTWARE_VERSION; anything else prints nothing.
 */
#include "ProgramHelp.h"

#include <cstdio>
#include <cstring>

bool PrintHelpOrVersion(int argc, char** argv, const char* program, const char* usage)
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0)
        std::printf("Usage: %s %s", program, usage);
    else if (std::strcmp(argv[1], "--version") == 0)
        std::printf("%s %s\n", program, KV_SOFTWARE_VERSION);
    else
        return false;
    return true;
}
