/*
 * Shows a dialog listing the instruments found by browsing two service types, with name, version
 * and address, and refreshes it every two seconds while it is shown. The client feeds the resolver
 * from construction on, and the list is rebuilt only when the resolver marks a change. OK or a
 * double-click takes the address column of the selected row. Every close passes through done,
 * which stops the timer and then runs the owner's hook, and the hook reads Cancelled and
 * ChosenAddress.
 */
#include "TfrmInstruments.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace siphon {

TfrmInstruments::TfrmInstruments(QWidget* owner) : QDialog(owner)
{
    setObjectName("frmInstruments");
    setWindowTitle("Instruments");
    setFixedWidth(468);
    setMinimumHeight(239);
    resize(468, 239);

    auto* label = new QLabel("Instruments on the network:");
    lvInstruments = new QTreeWidget;
    lvInstruments->setObjectName("lvInstruments");
    lvInstruments->setHeaderLabels({"Instrument", "Version", "IPV4 Address"});
    lvInstruments->setRootIsDecorated(false);
    lvInstruments->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvInstruments->setSelectionMode(QAbstractItemView::SingleSelection);
    lvInstruments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvInstruments->header()->setSectionResizeMode(QHeaderView::Fixed);
    lvInstruments->header()->setSectionsMovable(false);
    lvInstruments->setColumnWidth(0, 200);
    lvInstruments->setColumnWidth(1, 70);
    lvInstruments->setColumnWidth(2, 133);
    connect(lvInstruments, &QTreeWidget::itemDoubleClicked, this, &TfrmInstruments::lvInstrumentsDblClick);

    btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TfrmInstruments::btnOKClick);
    btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    connect(btnCancel, &QPushButton::clicked, this, &TfrmInstruments::btnCancelClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(lvInstruments, 1);
    layout->addLayout(buttons);

    timerUpdate.setObjectName("timerUpdate");
    timerUpdate.setInterval(RefreshIntervalMs);
    connect(&timerUpdate, &QTimer::timeout, this, &TfrmInstruments::timerUpdateTimer);

    // Browsing starts here rather than on show, so hosts found earlier already fill the first
    // view.
    client.Browse("_orvan-kv4410._tcp");
    client.Browse("_orvan-glendor2._tcp");
}

void TfrmInstruments::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a programmatic show reloads and restarts the timer; window-system show events, such as
    // restoring, do not.
    if (!event->spontaneous())
        FormShow();
}

void TfrmInstruments::FormShow()
{
    RefreshInstrumentList();
    timerUpdate.start();
    // Each showing begins as cancelled, so closing by the title bar reports no choice.
    cancelled = true;
}

void TfrmInstruments::timerUpdateTimer()
{
    RefreshInstrumentList();
}

void TfrmInstruments::RefreshInstrumentList()
{
    // The change flag is cleared before the rebuild, so a change during it triggers the next
    // refresh.
    if (!resolver.IsChanged())
        return;
    resolver.ClearChanged();
    lvInstruments->clear();
    for (auto host = resolver.Begin(); host != resolver.End(); ++host) {
        const std::string name = (*host)->Name();
        QStringList columns{QString::fromStdString(name)};
        // A host that FindHost does not return gets a row with its name only, so its address
        // column is empty.
        if (const BonjourResolver::HostInfo* found = resolver.FindHost(name)) {
            const auto version = found->Txt().find("ver");
            // The "ver" TXT entry fills the version column, and "?" is shown when it is absent.
            columns << (version != found->Txt().end() ? QString::fromStdString(version->second) : QStringLiteral("?"));
            // The address set orders IPv4 before IPv6.
            for (const SocketAddress& address : found->Addresses())
                columns << QString::fromStdString(address.ToString());
        }
        new QTreeWidgetItem(lvInstruments, columns);
    }
}

void TfrmInstruments::ChooseSelected()
{
    const QList<QTreeWidgetItem*> selected = lvInstruments->selectedItems();
    // With nothing selected, OK or a double-click behaves like Cancel, and any earlier address is
    // cleared.
    if (selected.isEmpty()) {
        chosenAddress.clear();
        cancelled = true;
    } else {
        // Column 2 holds the first address of the host, which the address order makes the IPv4
        // one.
        chosenAddress = selected.front()->text(2).toStdString();
        cancelled = false;
    }
    // close leads to done, so the hook sees the values set above.
    close();
}

void TfrmInstruments::btnOKClick()
{
    ChooseSelected();
}

void TfrmInstruments::lvInstrumentsDblClick()
{
    ChooseSelected();
}

void TfrmInstruments::btnCancelClick()
{
    cancelled = true;
    close();
}

void TfrmInstruments::done(int result)
{
    // The timer is stopped before the hook runs, so no refresh rebuilds the list after closing.
    timerUpdate.stop();
    QDialog::done(result);
    // Runs after QDialog::done, so the dialog is already closed when the owner reads the result.
    if (closeHook)
        closeHook();
}

} // namespace siphon
