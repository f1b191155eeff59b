/*
 * Builds the catalogue for one instrument kind from the fixed row table. Each row whose kind bit
 * matches becomes an Item: its flags are widened by KindMask when the row asks for it, and
 * MakeItem resolves its path to a tree node. Every row labelled "Time" shares the single
 * FormatItem that the catalogue owns. timeFormat is declared before items, so the items are
 * destroyed before their formatter.
 */
#include "DataItems.h"

#include "CatalogueRow.h"
#include "ModelKind.h"
#include "xtree.h"

#include <cwchar>

namespace {

// The table's kinds run from 0 to 6; any other value counts as unrecognised.
int TableKind(int kind)
{
    // Clamping keeps the shift in the constructor inside the 7 table bits. For example, kind 9
    // becomes 0, so only rows built for the unrecognised kind are used.
    return kind >= ModelUnrecognised && kind <= Model4420ADisconnected ? kind : ModelUnrecognised;
}

} // namespace

DataItems::DataItems(xtree* tree, int kind) : tree(tree), kind(kind), timeFormat(std::make_unique<FormatItem>())
{
    const int mask = KindMask(kind);
    // For example, Model4420A (3) gives the bit 0x8.
    const unsigned kindBit = 1u << TableKind(kind);
    for (const CatalogueRow& row : CatalogueRows()) {
        if (!(row.kinds & kindBit))
            continue;
        // For example, Model4420DS has mask 0x3, so a marked row with flags 0x40 gets 0x43; an
        // unmarked row keeps 0x40.
        const int flags = row.withKindMask ? (mask | row.flags) : row.flags;
        items.push_back(MakeItem(row.wideLabel, row.label, row.key, row.path, row.decimals, flags));
        // The match is on the wide label, so any matching row of this kind gets the shared
        // formatter.
        if (std::wcscmp(row.wideLabel, L"Time") == 0)
            items.back()->SetFormat(timeFormat.get());
    }
}

DataItems::~DataItems() = default;

int DataItems::KindMask(int kind)
{
    switch (kind) {
    case Model4410:
    case Model4420A:
    case Model4410Disconnected:
    case Model4420ADisconnected:
        return ItemInstrument | ItemPcSide | ItemDacSource;
    case Model4420DS:
    case Model4420DSDisconnected:
        return ItemInstrument | ItemPcSide;
    default:
        return ItemPcSide;
    }
}

int DataItems::Count() const
{
    return static_cast<int>(items.size());
}

Item* DataItems::GetItem(int index) const
{
    // A negative index wraps to a huge size_t, so at() throws for it too.
    return items.at(static_cast<size_t>(index)).get();
}

std::string DataItems::GetLabel(int index) const
{
    return GetItem(index)->GetLabel();
}

const wchar_t* DataItems::GetWideLabel(int index) const
{
    return GetItem(index)->GetWideLabel();
}

std::unique_ptr<Item> DataItems::MakeItem(const wchar_t* wideLabel, const std::string& label,
                                          const std::string& key, const std::string& path, int decimals,
                                          int flags) const
{
    // A row with an empty path skips the query, and its item keeps a null node.
    xnode* node = (tree && !path.empty()) ? tree->Query(path.c_str()) : nullptr;
    return std::make_unique<Item>(wideLabel, label, key, path, decimals, node, flags);
}
