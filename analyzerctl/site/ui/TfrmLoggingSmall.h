#pragma once

#include "ModelKind.h"
#include "UsbPanelControls.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class MainServices;
class NodeInform;
class xnode;
class xtree;

namespace Ui {
class TfrmLoggingSmall;
}

// The compact "Data Logging Controls" of the status panel: the USB drive's
// state with Start, Stop and Eject, a low-space warning, and the flux
// computer's last processing run.
class TfrmLoggingSmall : public QWidget {
    Q_OBJECT
public:
    TfrmLoggingSmall(QWidget* owner, MainServices* main);
    ~TfrmLoggingSmall() override;

private:
    void OnUsbInfo(xnode* node);
    void OnBrenmarStatus(xnode* node);
    void OnGlendorStatus(xnode* node);
    void btnStartUSBLoggingClick();
    void btnStopUSBLoggingClick();
    void btnEjectUSBClick();
    void Listen(const char* path, void (TfrmLoggingSmall::*callback)(xnode*));

    std::unique_ptr<Ui::TfrmLoggingSmall> ui;
    MainServices* main;
    ModelKind modelKind;
    xtree* tree;
    std::vector<std::unique_ptr<NodeInform>> informs;
    std::unique_ptr<UsbPanelControls> controls;
};
