/*
 * Keeps the Connect window's history combo box in step with its hidden line edits, which carry the
 * entries to and from connect.ini. Load copies the hidden fields into the combo. Add and Remove
 * change the combo, then WriteBack copies it into the hidden fields by index and saves the panel
 * state. Select splits the entry in view into the address fields. The Add and Remove buttons are
 * enabled by comparing the count with MaxStoredAddresses.
 */
#include "StoredAddressPanel.h"

#include "LinkHandshake.h"
#include "PanelState.h"
#include "StoredAddress.h"
#include "ui_TfrmConnect.h"

namespace {

const char* const EmptyHistory = "-- Empty --";

} // namespace

StoredAddressPanel::StoredAddressPanel(QWidget* window, Ui::TfrmConnect& ui) : ui(ui)
{
    // Each hidden field is found by its numbered object name, from txtIPHistory0 upward.
    for (int i = 0; i < MaxStoredAddresses; ++i)
        txtIPHistory[i] = window->findChild<QLineEdit*>(QString::fromStdString("txtIPHistory" + std::to_string(i)));
}

void StoredAddressPanel::Load()
{
    ui.cbIPHistory->clear();
    // Empty hidden fields are skipped, so gaps close up. The next WriteBack stores the entries
    // packed from index 0.
    for (QLineEdit* stored : txtIPHistory)
        if (!stored->text().isEmpty())
            ui.cbIPHistory->addItem(stored->text());
    if (ui.cbIPHistory->count() > 0) {
        ui.cbIPHistory->setCurrentIndex(0);
        ui.cbIPHistory->setEditText(txtIPHistory[0]->text());
    } else {
        // With no entries, the edit text shows the placeholder, and Remove is disabled because
        // there is nothing to remove.
        ui.cbIPHistory->setEditText(QString::fromUtf8(EmptyHistory));
        ui.btnRemoveStoredIP->setEnabled(false);
    }
}

void StoredAddressPanel::Add()
{
    QComboBox* history = ui.cbIPHistory;
    // Guards the limit even if the Add button was not yet disabled.
    if (history->count() >= MaxStoredAddresses)
        return;
    history->addItem(QString::fromStdString(StoredAddress::Entry(
        ui.txtAddr->text().toStdString(), ui.txtPort->text().toStdString(), ui.txtStatusPort->text().toStdString(),
        ui.chk_port_forwarded_gd23_IP_address->isChecked())));
    history->setCurrentIndex(history->count() - 1);
    if (history->count() >= MaxStoredAddresses)
        ui.btnAddIP->setEnabled(false);
    ui.btnRemoveStoredIP->setEnabled(true);
    WriteBack();
}

void StoredAddressPanel::Remove()
{
    QComboBox* history = ui.cbIPHistory;
    if (history->count() > 0) {
        // The shown text may have been edited by hand. If it matches no item, nothing is removed,
        // but the view still resets and the list is written back.
        const int selected = history->findText(history->currentText(), Qt::MatchExactly);
        if (selected >= 0)
            history->removeItem(selected);
        if (history->count() > 0) {
            history->setCurrentIndex(0);
            history->setEditText(history->itemText(0));
        } else {
            history->setEditText(QString::fromUtf8(EmptyHistory));
            ui.btnRemoveStoredIP->setEnabled(false);
        }
        // Removing any entry frees a slot, so Add becomes usable again.
        if (history->count() < MaxStoredAddresses)
            ui.btnAddIP->setEnabled(true);
    }
    WriteBack();
}

void StoredAddressPanel::WriteBack()
{
    for (int i = 0; i < MaxStoredAddresses; ++i)
        txtIPHistory[i]->setText(i < ui.cbIPHistory->count() ? ui.cbIPHistory->itemText(i) : QString());
    SavePanelState(ui.pcConTypes, LinkHandshake::IniName);
}

void StoredAddressPanel::Select()
{
    const StoredAddress stored = StoredAddress::Split(ui.cbIPHistory->currentText().toStdString());
    QLineEdit* const fields[] = {ui.txtAddr, ui.txtPort, ui.txtStatusPort};
    // An entry with fewer than three fields leaves the remaining address fields as they were.
    for (std::size_t i = 0; i < stored.fields.size(); ++i)
        fields[i]->setText(QString::fromStdString(stored.fields[i]));
    // The modem box changes only when the entry had its fourth part.
    if (stored.modem)
        ui.chk_port_forwarded_gd23_IP_address->setChecked(*stored.modem);
    // The stored address replaces any IPv6 address taken from a listed instrument.
    ui.txtIPV6Addr->clear();
}
