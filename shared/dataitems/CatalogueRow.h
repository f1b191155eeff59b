#pragma once

#include <array>

// One row of the fixed table the catalogue is built from.
struct CatalogueRow
{
    const wchar_t* wideLabel;
    const char* label;  // empty: made from the wide label
    const char* key;    // empty: none
    const char* path;   // empty: no node
    int decimals;
    int flags;          // added to the kind mask when withKindMask is set
    bool withKindMask;
    unsigned kinds;     // bit n set: built for ModelKind n
};

// The 75 rows in catalogue order.
const std::array<CatalogueRow, 75>& CatalogueRows();
