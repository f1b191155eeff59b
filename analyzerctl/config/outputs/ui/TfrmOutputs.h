#pragma once

#include "ModelKind.h"
#include "OutputCommands.h"
#include "OutputsRestore.h"

#include <QWidget>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class DataItems;
class MainServices;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class nodelistener;
class xnode;

// The "Outputs" window: output bandwidth and delay, SDM address, the six
// analog outputs, and the RS-232 and Ethernet record streams. The two stream
// pages edit the output settings saved at connection; changes to the port
// that carries the link wait for the restore at disconnect. One per
// connection; closing only hides it.
class TfrmOutputs : public QWidget, public OutputsRestore {
    Q_OBJECT
public:
    TfrmOutputs(QWidget* owner, MainServices* services, DataItems* items);
    ~TfrmOutputs() override;

    // Shows the window and asks the instrument for its outputs section.
    void Open();
    bool IsRs232RestorePending() const override { return rs232RestorePending; }
    bool IsEnetRestorePending() const override { return enetRestorePending; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupChanged(QObject* sender);
    void DacChanged(QObject* sender);
    void SerialChanged();
    void ENetChanged();
    void btnOKClick();
    void btnCancelClick();
    void btnApplyClick();
    // Sends one "(Outputs" command with the changed pages.
    void ApplyChanges();
    void OnOutputsRefreshed();

    void BuildSetupCommand(std::ostream& out) const;
    void BuildDacCommand(std::ostream& out) const;
    // Store the page as the saved section and append it, or defer it to the
    // disconnect when the link runs over that port.
    void BuildRs232Command(std::ostream& command);
    void BuildEnetCommand(std::ostream& command);
    void UpdateDelayLabels(int interval);

    struct DacPage {
        QComboBox* source = nullptr;
        QLabel* zeroLabel = nullptr;
        QLineEdit* zero = nullptr;
        QLabel* fullLabel = nullptr;
        QLineEdit* full = nullptr;
        QLabel* setLabel = nullptr;
        QLineEdit* set = nullptr;
    };
    // The controls of a record stream page: RS-232 (with its baud rate) or
    // Ethernet.
    struct StreamPage {
        QComboBox* baud = nullptr;
        QComboBox* freq = nullptr;
        QCheckBox* labels = nullptr;
        QCheckBox* diag = nullptr;
        QCheckBox* verbose = nullptr;
        QGroupBox* eol = nullptr;
        QRadioButton* lf = nullptr;
        QRadioButton* cr = nullptr;
        QRadioButton* crlf = nullptr;
        QListWidget* items = nullptr;
        QPushButton* selectAll = nullptr;
        QPushButton* selectNone = nullptr;
    };
    struct StreamNames;

    void BuildForm();
    QWidget* BuildSetupPage();
    QWidget* BuildStreamPage(StreamPage& stream, const StreamNames& names, QWidget* banner);
    QWidget* BuildDacPage(int number);
    QWidget* BuildSdmPage();
    void WireEvents();
    void FillLists();
    // Each path on its own: one the schema lacks is logged and left unbound.
    void MakeBindings();
    void Bind(const std::string& path, nodelistener* binding);
    void WireStream(const StreamPage& stream, void (TfrmOutputs::*changed)());
    void BindStream(const StreamPage& stream, const std::string& base, std::unique_ptr<nodelistener>& inform);
    static PortOutput ReadStream(const StreamPage& stream);
    static void SyncOutputChecks(QListWidget* list, xnode* node);
    bool DacFieldsAreNumbers() const;
    static void CheckAll(QListWidget* list, bool checked);
    static std::vector<std::pair<std::string, bool>> CheckedItems(const QListWidget* list);

    MainServices* services;
    DataItems* dataItems;
    std::vector<std::unique_ptr<nodelistener>> bindings;
    std::unique_ptr<nodelistener> rs232Inform;
    std::unique_ptr<nodelistener> enetInform;
    ModelKind modelKind;
    bool setupChanged = false;
    bool dacChanged = false;
    bool rs232Changed = false;
    bool enetChanged = false;
    bool rs232RestorePending = false;
    bool enetRestorePending = false;
    std::vector<std::string> dacSourceKeys;

    QTabWidget* pcOutputs = nullptr;
    QWidget* tsSetup = nullptr;
    QWidget* tsRS232 = nullptr;
    QWidget* tsEthernet = nullptr;
    QWidget* tsDA = nullptr;
    QWidget* tsSDM = nullptr;
    QComboBox* cbBandwidth = nullptr;
    QGroupBox* gbDelayTime = nullptr;
    QSpinBox* udDelay = nullptr;
    QLabel* lblDACDelay = nullptr;
    QLabel* lblSDMDelay = nullptr;
    QSpinBox* udSDMAddr = nullptr;
    QTabWidget* pcDA = nullptr;
    std::array<DacPage, DacCount> dacs;

    QLabel* lbl_rs232_warning = nullptr;
    StreamPage rs232;
    StreamPage enet;

    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnApply = nullptr;
};
