/*
 * Reads the first three fields of /proc/loadavg, joined by spaces.
 */
#include "LoadAverage.h"

#include <fstream>

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}
