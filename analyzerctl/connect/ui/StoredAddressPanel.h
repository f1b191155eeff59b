#pragma once

#include <array>

class QLineEdit;
class QWidget;

namespace Ui {
class TfrmConnect;
}

// The Connect window's stored addresses: the history list with its Add,
// Remove and Select buttons, and the hidden fields that keep the entries in
// connect.ini. Selecting an entry fills the address fields.
class StoredAddressPanel {
public:
    static constexpr int MaxStoredAddresses = 20;

    // window holds the hidden fields "txtIPHistory0" to "txtIPHistory19".
    StoredAddressPanel(QWidget* window, Ui::TfrmConnect& ui);

    // Fills the list from the hidden fields, as connect.ini left them.
    void Load();
    // Stores the typed address, port, status port and modem flag.
    void Add();
    // Removes the entry in view.
    void Remove();
    // Fills the address fields from the entry in view.
    void Select();

private:
    // The list into the hidden fields and connect.ini.
    void WriteBack();

    Ui::TfrmConnect& ui;
    std::array<QLineEdit*, MaxStoredAddresses> txtIPHistory{};
};
