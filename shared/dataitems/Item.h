#pragma once

#include <string>

class FormatItem;
class xnode;

// Where an item is offered; the windows list the items having their bits.
enum ItemFlag : int
{
    ItemInstrument = 0x1,    // value panels, charts, PC logging, RS-232/Ethernet outputs, USB logging
    ItemPcSide = 0x2,        // value panels, charts, PC logging
    ItemDacSource = 0x4,     // analog outputs, by key
    ItemChartOnly = 0x8,     // chart y-axis choice
    ItemIntegration = 0x10,  // integration channel
    ItemCh4 = 0x20,          // CH4 logging list in place of the USB list
    ItemLogDefault = 0x40,   // checked by the logging lists' "Default" buttons
    ItemUsbLog = 0x80,       // USB logging list in any case
    ItemSonic = 0x100        // value panels and RS-232/Ethernet outputs
};

// One entry of the data-item catalogue.
class Item
{
public:
    // An empty label is made from the wide label.
    Item(const wchar_t* wideLabel, std::string label, std::string key, std::string path, int decimals,
         xnode* node, int flags);

    const wchar_t* GetWideLabel() const { return wideLabel; }
    std::string GetLabel() const { return label; }
    std::string GetKey() const { return key; }
    // Null for items without a path or built without a tree.
    xnode* GetNode() const { return node; }
    // -1: the value text is shown as received, or through the formatter.
    int GetDecimals() const { return decimals; }
    int GetFlags() const { return flags; }
    FormatItem* GetFormatItem() const { return formatter; }
    void SetFormat(FormatItem* format) { formatter = format; }

private:
    const wchar_t* wideLabel;
    std::string label;
    std::string key;
    std::string path;
    int decimals;
    xnode* node;
    int flags;
    FormatItem* formatter = nullptr;
};
