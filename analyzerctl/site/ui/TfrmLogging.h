#pragma once

#include "ModelKind.h"
#include "UsbPanelControls.h"

#include <QWidget>

#include <memory>

class MainServices;
class NodeInform;
class xnode;
class xtree;

namespace Ui {
class TfrmLogging;
}

// "Data Logging Controls": the state of the analyzer's USB drive with Start,
// Stop and Eject. Embedded in the site-setup window, and one per connection
// as a window of the main window (flags Qt::Dialog).
class TfrmLogging : public QWidget {
    Q_OBJECT
public:
    TfrmLogging(QWidget* owner, MainServices* main, Qt::WindowFlags flags = {});
    ~TfrmLogging() override;

private:
    void OnUsbInfo(xnode* node);
    void btnStartUSBLoggingClick();
    void btnStopUSBLoggingClick();
    void btnEjectUSBClick();

    std::unique_ptr<Ui::TfrmLogging> ui;
    MainServices* main;
    ModelKind modelKind;
    xtree* tree;
    std::unique_ptr<NodeInform> usbInform;
    std::unique_ptr<UsbPanelControls> controls;
};
