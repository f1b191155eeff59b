#pragma once

// How analyzerctl talks to the analyzer; the values are those the ini files and
// the restore command carry.
enum ConnectionKind : int
{
    ConnectionNone = 0,
    ConnectionSerial = 1,
    ConnectionEthernet = 2
};
