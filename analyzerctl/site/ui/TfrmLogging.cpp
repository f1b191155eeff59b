/*
 * Builds the data-logging panel around a UsbPanelControls object that owns the presentation of the
 * USB drive's labels and its Start, Stop and Eject buttons. Button clicks go through ControlEvents
 * to handlers that send logging commands through MainServices or hand ejection to
 * UsbPanelControls::Eject. A NodeInform listener on the tree's USB info node passes each update to
 * ShowReport. The listener and the controls are owned through unique_ptr members, so they live
 * exactly as long as the window.
 */
#include "TfrmLogging.h"

#include "ui_TfrmLogging.h"

#include "ControlEvents.h"
#include "MainServices.h"
#include "NodeInform.h"
#include "TreeListeners.h"
#include "xnode.h"

TfrmLogging::TfrmLogging(QWidget* owner, MainServices* main, Qt::WindowFlags flags)
    : QWidget(owner, flags), ui(std::make_unique<Ui::TfrmLogging>()), main(main), modelKind(main->GetModelKind()),
      tree(main->GetTree())
{
    ui->setupUi(this);
    // The final argument is true whenever the connection kind is anything other than
    // ConnectionNone.
    controls = std::make_unique<UsbPanelControls>(ui->lblUSBStatus, ui->lblUSBSize, ui->lblUSBFree,
                                                  ui->btnStartUSBLogging, ui->btnStopUSBLogging, ui->btnEjectUSB,
                                                  main->GetConnectionKind() != ConnectionNone);
    ControlEvents::SetOnClick(ui->btnStartUSBLogging, [this](QObject*) { btnStartUSBLoggingClick(); });
    ControlEvents::SetOnClick(ui->btnStopUSBLogging, [this](QObject*) { btnStopUSBLoggingClick(); });
    ControlEvents::SetOnClick(ui->btnEjectUSB, [this](QObject*) { btnEjectUSBClick(); });
    // On both DS kinds, Eject stays wired to its handler but is hidden, so it cannot be clicked.
    if (modelKind == Model4420DS || modelKind == Model4420DSDisconnected)
        ui->btnEjectUSB->hide();
    usbInform = std::make_unique<NodeInform>([this](QWidget*, xnode* node) { OnUsbInfo(node); }, this);
    AddTreeListener(tree, "(KV4410(Info(USB)", usbInform.get(), true);
}

TfrmLogging::~TfrmLogging() = default;

void TfrmLogging::btnStartUSBLoggingClick()
{
    // Start first requests the outputs and waits up to 2000 for an "(Ack" reply, then sends the
    // start command; Stop reverses this order, sending the command first and refreshing the
    // outputs afterwards.
    main->SendAndWait("(Outputs ?)", "(Ack", {}, 2000);
    main->SendCommand("(Command start_logging)", false);
}

void TfrmLogging::btnStopUSBLoggingClick()
{
    main->SendCommand("(Command stop_logging)", false);
    main->SendAndWait("(Outputs ?)", "(Ack", {}, 2000);
}

void TfrmLogging::btnEjectUSBClick()
{
    UsbPanelControls::Eject(main);
}

void TfrmLogging::OnUsbInfo(xnode* node)
{
    // The report is filled by ShowReport, but this panel does not read it afterwards.
    UsbPanelControls::Report report;
    controls->ShowReport(node, report);
}
