#pragma once

#include <string>

#include "BonjourResolver.h"

class QTreeWidget;
class QTreeWidgetItem;

// The Connect window's list of the analyzers found on the network: name,
// model and version, with an image that says whether the version works with
// this program.
class InstrumentList {
public:
    // State images of the list.
    static constexpr int ImageCompatible = 4;
    static constexpr int ImageConflict = 5;

    InstrumentList(QTreeWidget& list, BonjourResolver& resolver);

    // Shows the resolver's analyzers again when they changed.
    void Refresh();
    // The status line for the item under the mouse.
    static std::string HoverText(const QTreeWidgetItem& item);
    // The selected analyzer, null when none is selected or it is gone.
    const BonjourResolver::HostInfo* SelectedHost() const;
    bool HasSelection() const;

private:
    QTreeWidget& list;
    BonjourResolver& resolver;
};
