/*
 * Fills a tree widget with the resolver's hosts and maps the selected row back to a host. Column 0
 * holds the host name, and the later columns hold the listing's fields. A compatibility image is
 * kept in the item's UserRole data so that HoverText can read it back. SelectedHost looks the host
 * up again by the name in column 0, so a host that has since gone gives null.
 */
#include "InstrumentList.h"

#include <QStyle>
#include <QTreeWidget>

#include "InstrumentListing.h"

InstrumentList::InstrumentList(QTreeWidget& list, BonjourResolver& resolver) : list(list), resolver(resolver) {}

void InstrumentList::Refresh()
{
    // Refresh is called on every tick of the window's timer, so the whole list is rebuilt only
    // when the resolver reports a change.
    if (!resolver.IsChanged())
        return;
    resolver.ClearChanged();
    list.clear();
    // Sorting stays off while items are added, so rows are not re-sorted during each insertion.
    // One sort by name follows the loop.
    list.setSortingEnabled(false);
    for (auto host = resolver.Begin(); host != resolver.End(); ++host) {
        auto* item = new QTreeWidgetItem(&list);
        item->setText(0, QString::fromStdString((*host)->Name()));
        const InstrumentListing listing = InstrumentListing::Read((*host)->Txt());
        // Listing columns are shifted by one, because column 0 holds the name.
        for (std::size_t i = 0; i < listing.columns.size(); ++i)
            item->setText(static_cast<int>(i) + 1, QString::fromStdString(listing.columns[i]));
        // When compatibility is unknown, no image or data is set. HoverText then reads toInt() as
        // 0, which is not ImageConflict, so it shows the compatible text.
        if (listing.compatible) {
            item->setData(0, Qt::UserRole, *listing.compatible ? ImageCompatible : ImageConflict);
            item->setIcon(0, list.style()->standardIcon(*listing.compatible ? QStyle::SP_DialogApplyButton
                                                                            : QStyle::SP_MessageBoxWarning));
        }
    }
    list.setSortingEnabled(true);
    list.sortByColumn(0, Qt::AscendingOrder);
}

std::string InstrumentList::HoverText(const QTreeWidgetItem& item)
{
    return item.data(0, Qt::UserRole).toInt() == ImageConflict
               ? "Instrument and application software versions conflict"
               : "Instrument and application software versions are compatible";
}

bool InstrumentList::HasSelection() const
{
    return !list.selectedItems().isEmpty();
}

const BonjourResolver::HostInfo* InstrumentList::SelectedHost() const
{
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    // Only the first selected row counts, and the lookup is by its displayed name.
    return selected.isEmpty() ? nullptr : resolver.FindHost(selected.front()->text(0).toStdString());
}
