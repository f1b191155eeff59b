#pragma once

#include "FormatItem.h"
#include "Item.h"

#include <memory>
#include <string>
#include <vector>

class xtree;

// The catalogue of data items for one instrument kind, each bound to its node
// of the tree. Built once per connection; the tree must outlive it.
class DataItems
{
public:
    // Throws xmlError ("Could not process query: ...") when the tree lacks a
    // path of the table; no catalogue exists then. With no tree, no item gets
    // a node.
    DataItems(xtree* tree, int kind);
    ~DataItems();
    DataItems(const DataItems&) = delete;
    DataItems& operator=(const DataItems&) = delete;

    int Count() const;
    // The index runs from 0 to Count() - 1; std::out_of_range otherwise.
    Item* GetItem(int index) const;
    std::string GetLabel(int index) const;
    const wchar_t* GetWideLabel(int index) const;

    // Resolves the path in the tree and makes the item, without a formatter.
    std::unique_ptr<Item> MakeItem(const wchar_t* wideLabel, const std::string& label, const std::string& key,
                                   const std::string& path, int decimals, int flags) const;

    // The flag bits that rows marked with the kind mask get: 0x7 for the
    // KV-4410 and KV-4420A/RS kinds, 0x3 for the KV-4420DS, 0x2 otherwise.
    static int KindMask(int kind);

private:
    xtree* tree;
    int kind;
    std::unique_ptr<FormatItem> timeFormat;
    std::vector<std::unique_ptr<Item>> items;
};
