#pragma once

#include "ConnectionKind.h"

#include <string>

class xtree;

// The text that puts the instrument's output settings back at disconnect:
// "(Outputs" + the saved "(OrigCfg" section of each port to restore + ")".
// The link's own port is always restored; running disconnected restores
// nothing and gives "".
// Throws xmlError when the tree lacks a saved section.
std::string BuildRestoreCommand(const xtree& tree, ConnectionKind connectionKind, bool rs232Pending, bool enetPending);
