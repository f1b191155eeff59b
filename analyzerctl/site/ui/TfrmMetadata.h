#pragma once

#include "ModelKind.h"
#include "SiteSetupApply.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

class DataItems;
class MainNavigation;
class MainServices;
class QListWidget;
class QLineEdit;
class TGPSMaskEdit;
class TfrmLogging;
class nodelistener;
class xnode;
class xtree;

namespace Ui {
class TfrmMetadata;
}

// "Site Setup": the site, station and instrument metadata the analyzer
// records with its USB logging, the logged values, the USB file options and
// the meteorological system's clock synchronisation. One per connection;
// closing it only hides it.
class TfrmMetadata : public QWidget {
    Q_OBJECT
public:
    TfrmMetadata(QWidget* owner, MainServices* main, MainNavigation* navigation, DataItems* catalogue);
    ~TfrmMetadata() override;

    // The main window opens the window on the CH4 page for the settings window.
    void SetOpenOnCH4Page(bool open) { openOnCH4Page = open; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes the metadata into the local tree and sends the changed groups;
    // false, with nothing written or sent, when a field cannot be sent.
    bool ApplySettings();
    void MuteBindings(bool mute);

    void FormShow();
    void FormClose();
    void btnOKClick();
    void btnApplyClick();
    void btnCancelClick();
    void btnSetupCh4Click();
    void btn9210Click();
    void btnFlowClick();
    void btnTubeClick();
    void btnInputsClick();
    void bitVersionInfoClick();

    void metadata_changed();
    void SetChanged();
    void co2_changed();
    void ch4_changed();
    void usb_update_change();
    void file_options_change();
    void File_dur_change();
    void chkSyncClick();
    void cmbGPSFormatChange();
    void chkUseGPSClick();
    void rbDigitalSonicClick(QObject* sender);
    void cmbSonicManfChange();
    void cmbSonicModelChange();
    void btnSelectAllUSBClick();
    void btnSelectNoneUSBClick();
    void btnSelectAllCH4Click();
    void btnSelectNoneCH4Click();
    void btnCO2DefaultClick();
    void btnCH4DefaultClick();
    void check_separations();
    void check_sonic_sw();
    void txtSonicHeightExit();
    void lstSensorsClick();

    // Tree callbacks.
    void OnLoggingChild(xnode* node);
    void OnUsbInfo(xnode* node);
    void OnSiteComplete(xnode* node);
    void OnTubeComplete(xnode* node);
    void OnCH4Head(xnode* node);
    void OnSonicConnection(xnode* node);
    void OnInstrumentsComplete(xnode* node);
    void OnOutputsReply();
    void OnMeteoSensors(xnode* node);
    void OnMeteoSensor(xnode* node);
    void ClearSensorList();

    void HookHandlers();
    void FillValueLists();
    void Bind(const char* path, nodelistener* listener, bool completion, bool metadata);
    void BindControls();
    void AcceptEmpty(const std::string& path);
    void FillFileDurations();
    void FillModelLists(bool digital);
    void CheckAll(QListWidget* list, bool checked);
    void CheckDefaults(QListWidget* list);
    // false, after the conversion error box, when the text is no number.
    bool ReadCheckedNumber(const QLineEdit* edit, double& value);
    void SetWarning(QWidget* field, bool warning);
    SiteSetupState ReadState() const;
    bool Ch4Present() const;
    bool IsDsAnalyzer() const;

    std::unique_ptr<Ui::TfrmMetadata> ui;
    MainServices* main;
    MainNavigation* navigation;
    DataItems* catalogue;
    ModelKind modelKind;
    TGPSMaskEdit* latitudeEdit = nullptr;
    TGPSMaskEdit* longitudeEdit = nullptr;
    xtree* tree;
    bool metadataChanged = false;
    bool syncChanged = false;
    bool co2ListChanged = false;
    bool ch4ListChanged = false;
    bool usbOptionsChanged = false;
    bool loading = false;
    bool dsNoAnemometer = false;
    std::vector<std::string> manufacturerNames;
    std::vector<std::string> manufacturerKeys;
    std::array<std::vector<std::string>, 4> modelNames;
    std::array<std::vector<std::string>, 4> modelKeys;
    std::vector<std::string> northAlignmentKeys;
    std::vector<std::string> windFormatKeys;
    std::string analyzerKey;
    std::vector<nodelistener*> metadataBindings;
    bool openOnCH4Page = false;

    std::vector<std::unique_ptr<nodelistener>> bindings;
    bool bindingFailed = false;
    TfrmLogging* loggingPanel = nullptr;
    int usbState = 0;
    // The Name of the Sensor element being read; empty when it has none.
    std::string sensorName;
    // A number check's box is on screen; its focus changes start no other.
    bool checking = false;
};
