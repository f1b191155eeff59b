#pragma once

#include "IntegrationPage.h"
#include "IntegrationSetup.h"
#include "ModelKind.h"
#include "SettingsPages.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class DataItems;
class EditBoxItem;
class Item;
class LabelItem;
class textLabelItem;
class ListBoxItem;
class MainNavigation;
class MainServices;
class NodeInform;
class ParallelListBox;
class RadioItem;
class SessionTimer;
class ShownRefresh;
class SliderScale;
class nodelistener;
class xnode;

namespace Ui {
class TfrmSettings;
}

// The instrument's settings: clock, clock sync and zone, network, chopper
// temperature, CH4 head, meteorological logger and its sensors, flow module,
// intake tube, raw commands and the main window's integration setup. Pages
// show the live tree through bindings; Apply sends the flagged pages as one
// line. One instance per connection, owned by the main window; its timers run
// on the connection's clock.
class TfrmSettings : public QDialog, public IntegrationPage, public SettingsPages {
    Q_OBJECT
public:
    TfrmSettings(MainServices* main, MainNavigation* navigation, QWidget* owner, DataItems* dataItems);
    ~TfrmSettings() override;

    void Open(unsigned page);
    // Takes the bindings off the tree; the main window calls it before the
    // connection's tree goes.
    void ReleaseTree();

    IntegrationSetup* StartIntegration() override;
    void EndIntegration() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ChangeFlags {
        bool timeChanged = false;
        bool dateChanged = false;
        bool clockSyncChanged = false;
        bool chopperChanged = false;
        bool networkChanged = false;
        bool flowChanged = false;
        bool tubeChanged = false;
        bool integrationChanged = false;
        bool headChanged = false;
        bool meteoChanged = false;
    };

    // A completion listener, or a value listener when completion is false;
    // the node, or null when the tree lacks it.
    xnode* Bind(const char* path, nodelistener* listener, bool completion = true);
    void FlagChange(bool& flag);
    void ClearChangeFlags();
    // The live tree's value at path; empty when the tree lacks the node.
    std::string TreeValue(const char* path) const;
    // Whether a flag other than the one given is set.
    bool OtherFlagSet(bool ChangeFlags::*except) const;
    void ShowPage(unsigned page);
    // Empty when every typed field may go into a command; else the message.
    std::string TypedFieldProblem() const;
    std::string MeteoFieldProblem() const;
    // False, with a message and nothing sent, when a typed field cannot go
    // into a command.
    bool ApplyChanges();
    bool ValidateIntegration();

    void OnInfoReply();
    void OnDataTime(xnode* node);
    void OnDataDate(xnode* node);
    // The latest record time and date in the pickers the user is not editing.
    void ShowDataClock();
    void OnRegister7(xnode* node);
    void OnNetworkIP(xnode* node);
    void OnUSBState(xnode* node);
    void OnHeadList(xnode* node);
    void OnFlowBox(xnode* node);
    void OnTube(xnode* node);
    void OnTubeUpdateProgress(xnode* node);
    void OnMeteoDeviceList(xnode* node);
    void OnMeteoSensors(xnode* node);
    void OnMeteoSensor(xnode* node);
    // The row None and the listed loggers of the checked kind, Sutron or Kobu.
    void FillDeviceList();
    // The checked logger's page layout: the device list or the address field.
    void ShowLoggerPanel(bool csi);
    // The meteorological part of the applied text; empty, with the message
    // when the state is not "Ready", when a listed logger has no selection.
    std::string MeteoPart();
    void ClearCommandText();

    void FormShow();
    void FormClose();
    void btnOKClick();
    void btnApplyClick();
    void btnCancelClick();
    void btnCommandClick();
    void btnRestartClick();
    void lv4470Change();
    void lv4470Click();
    void btnConnectClick();
    void btnDisconnectClick();
    void rbSutronClick();
    void rbKobuClick();
    void rbCSIClick();
    void lv9210Change();
    void lv9210Click();
    void btn9210ConnectClick();
    void btn9210DisconnectClick();
    void btnMeteoRefreshClick();
    void RefreshTimerTimer();
    void UpdateTimerTimer();
    void btnPathcraftUtilityLaunchClick();
    void rbSetFlowClick();
    void rbSetMotorClick();
    void trackFlowChange();
    void flow_info_changed();
    void timerTimer();
    void tube_info_changed();
    void chkTubeUpdateClick();
    void btnUpdateClick();
    void chkDHCPClick();
    void chkStaticClick();
    void integrationStartOptsChange();
    void integrationStopOptsChange();
    void sbIntegrationOnClick();
    void sbIntegrationOffClick();

    std::unique_ptr<Ui::TfrmSettings> ui;
    // The flow slider's scale labels; owned by their strip.
    SliderScale* flowScale = nullptr;
    MainServices* main;
    MainNavigation* navigation;
    DataItems* dataItems;
    ModelKind modelKind;
    ChangeFlags flags;
    std::vector<std::string> ptpValues;
    std::vector<Item*> integratorItems;
    IntegrationSetup integrationSetup;

    std::unique_ptr<NodeInform> dataTimeInform;
    std::unique_ptr<NodeInform> dataDateInform;
    // Records come many times a second; a hidden window takes the latest when shown.
    std::unique_ptr<ShownRefresh> dataClockShown;
    std::string dataTime;
    std::string dataDate;
    std::unique_ptr<ParallelListBox> ptpBinding;
    std::unique_ptr<ListBoxItem> zoneBinding;
    std::unique_ptr<NodeInform> register7Inform;
    std::unique_ptr<EditBoxItem> nameBinding;
    std::unique_ptr<NodeInform> networkIPInform;
    std::unique_ptr<NodeInform> usbStateInform;
    std::unique_ptr<textLabelItem> headNameBinding;
    std::unique_ptr<textLabelItem> headStateBinding;
    std::unique_ptr<NodeInform> headListInform;
    std::unique_ptr<NodeInform> flowBoxInform;
    std::unique_ptr<LabelItem> measuredFlowBinding;
    std::unique_ptr<LabelItem> volFlowBinding;
    std::unique_ptr<LabelItem> flowPressureBinding;
    std::unique_ptr<LabelItem> flowDriveBinding;
    std::unique_ptr<NodeInform> tubeInform;
    std::unique_ptr<NodeInform> tubeProgressInform;
    std::unique_ptr<textLabelItem> meteoDeviceBinding;
    std::unique_ptr<EditBoxItem> meteoAddressBinding;
    std::unique_ptr<RadioItem> csiBinding;
    std::unique_ptr<RadioItem> sutronBinding;
    std::unique_ptr<textLabelItem> meteoStateBinding;
    std::unique_ptr<textLabelItem> meteoVersionBinding;
    std::unique_ptr<textLabelItem> meteoProgramBinding;
    std::unique_ptr<textLabelItem> meteoSerialBinding;
    std::unique_ptr<textLabelItem> meteoProductBinding;
    std::unique_ptr<NodeInform> meteoDeviceListInform;
    std::unique_ptr<NodeInform> meteoSensorsInform;
    std::unique_ptr<NodeInform> meteoSensorInform;
    // The nodes the bindings listen to, to take them off again.
    std::vector<std::pair<xnode*, nodelistener*>> bound;

    // Repeating timers start themselves again on each tick.
    std::unique_ptr<SessionTimer> timer;
    std::unique_ptr<SessionTimer> RefreshTimer;
    std::unique_ptr<SessionTimer> UpdateTimer;
};
