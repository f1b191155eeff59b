#pragma once

// The zone and link names of the time-zone database the program was built
// with, sorted by bytes ("UTC" before "Universal").
extern const char* const ZoneNames[];
extern const int ZoneNameCount;
