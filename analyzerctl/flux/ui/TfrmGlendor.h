#pragma once

#include "BonjourClient.h"
#include "BonjourResolver.h"
#include "ModelKind.h"
#include "StatusKeys.h"
#include "TreeListeners.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class CloudRequestThread;
class EditBoxItem;
class ListBoxItem;
class MainNavigation;
class MainServices;
class NodeInform;
class ParallelListBox;
class nodelistener;
class textLabelItem;
class xnode;

namespace Ui {
class TfrmGlendor;
}

// "Glendor": the flux computer the analyzer works with, chosen from the
// analyzer's device list, with its processing, cloud, data-repository,
// soil-flux and camera settings, a status poll of its status server while
// the window is open, and the cloud requests. One per connection; closing
// only hides it.
class TfrmGlendor : public QDialog {
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 10000;

    TfrmGlendor(QWidget* owner, MainServices* main, MainNavigation* navigation);
    ~TfrmGlendor() override;

    // Leaves every node of the live tree; called before the tree goes.
    void ReleaseTree();
    // At the connection's end: running cloud requests are cut off, report
    // nothing, and are waited for.
    void EndCloudThreads();
    // The cloud requests' receive time-out.
    void SetCloudReceiveTimeout(int milliseconds) { cloudReceiveTimeoutMs = milliseconds; }
    // The cloud requests' results, on the user-interface thread.
    void ProvisionAnswered(const std::string& reply);
    void CloudEnableAnswered(bool requested, bool answered);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormClose();
    void btnCloseClick();
    void btnFluxConnectClick();
    void btnFluxDisconnectClick();
    void lvFluxKeyDown();
    void DevicesAnswered();

    void btnExpressClick();
    void btnAdvancedClick();
    // Sends the file as the advanced processing configuration.
    void SendProcessingFile(const std::string& path);
    void btnApplyKeyClick();
    void chkEnableRepoClick();
    void DataRepoInfoChanged();
    void PostOptionsClick();
    void btnServerApplyClick();
    void bitURLHelpClick();
    void bitFNFHelpClick();

    void chkUse5620Click();
    void btnApply5620Click();
    void chkUsePhenoCamClick();
    void cbCameraSelectChange();
    void btnApplyCameraClick();

    void gd23_refresh_TimerTimer();
    void lblAlignerLogValueClick();
    void lblBMLogValueClick();

    void btnProvisionCloudClick();
    void cbEnableCloudClick();
    // The status client's answer to the poll.
    void PollAnswered(bool connected, const std::string& reply);

    // The node the listener was hung on; nullptr when the tree lacks the path.
    xnode* Bind(const char* path, nodelistener* listener, bool completion);
    void ConnectHandlers();
    void DevicesChanged(xnode* node);
    void MatchSelectedDevice(const std::string& devList);
    void SelectedDeviceChanged();
    void ClearDeviceLabels();
    void FluxStatusChanged(xnode* node);
    void FillSoilFluxAndCamera(xnode* glendor);
    void LookUpMacAddress();
    void RepositoryChanged(xnode* node);
    void SetPageVisible(QWidget* page, bool visible);
    void SendDevice(const std::string& name);
    void ApplyStatusReply(const std::string& reply);
    void ShowCloudItem(StatusKey key, const std::string& value);
    void KeyApplied();
    void RepositoryApplied();
    void txt5620HostChange();
    void SoilFluxApplied();
    void camInfoChanged();
    void CameraApplied();
    void StartCloudThread(std::unique_ptr<CloudRequestThread> thread);

    std::unique_ptr<Ui::TfrmGlendor> ui;
    MainServices* main;
    MainNavigation* navigation;

    bool soilFluxEdited = false;
    bool cameraEdited = false;
    bool cameraFormLocked = false;
    bool cloudClickMuted = false;
    bool provisioning = false;
    // The status poll's request under way; 0 when none.
    quint64 pollTicket = 0;
    ModelKind modelKind = ModelUnrecognised;

    std::unique_ptr<NodeInform> devicesInform;
    std::unique_ptr<textLabelItem> selectedLabel;
    std::unique_ptr<NodeInform> selectedInform;
    std::unique_ptr<NodeInform> statusInform;
    std::unique_ptr<textLabelItem> modeLabel;
    std::unique_ptr<EditBoxItem> apiKeyEdit;
    std::unique_ptr<ListBoxItem> hostBox;
    std::unique_ptr<NodeInform> repositoryInform;
    std::unique_ptr<ParallelListBox> rateBox;
    TreeListeners treeListeners;

    std::string fluxVersion;
    std::string fluxAddress;
    std::string fluxAddress6;
    std::string alignerLogText;
    std::string runLogText;
    QTimer gd23_refresh_Timer;

    BonjourResolver resolver;
    BonjourClient browser{&resolver};

    int cloudReceiveTimeoutMs;
    std::vector<std::unique_ptr<CloudRequestThread>> cloudThreads;
};
