/*
 * Builds the compact logging panel from the same UsbPanelControls as the larger panel, then adds a
 * low-space icon and a row showing the flux computer's last run. Listen attaches each tree path to
 * a member callback through a NodeInform. The informs vector owns these, so each listener lasts as
 * long as the window. USB updates drive the buttons and the space warning. A Brenmar status shows
 * the run row and may show an error icon. A Glendor status whose Model is "None" hides the row
 * again.
 */
#include "TfrmLoggingSmall.h"

#include "ui_TfrmLoggingSmall.h"

#include "ControlEvents.h"
#include "MainServices.h"
#include "NodeInform.h"
#include "TreeListeners.h"
#include "xnode.h"

#include <QStyle>

namespace {

bool IsDs(ModelKind kind)
{
    return kind == Model4420DS || kind == Model4420DSDisconnected;
}

// A missing child reads as an empty string, so a status node without a RunStatus child is treated
// as "not error", and one without a Model child is treated as "not None".
std::string ChildValue(xnode* node, const char* name)
{
    xnode* child = node->FindChild(name);
    return child ? child->GetValue() : std::string();
}

} // namespace

TfrmLoggingSmall::TfrmLoggingSmall(QWidget* owner, MainServices* main)
    : QWidget(owner), ui(std::make_unique<Ui::TfrmLoggingSmall>()), main(main), modelKind(main->GetModelKind()),
      tree(main->GetTree())
{
    ui->setupUi(this);
    // A single 16x16 warning pixmap is taken from the style and shared by both icons.
    const QPixmap warning = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16);
    ui->imgUSBWarning->setPixmap(warning);
    ui->imgDataWarning->setPixmap(warning);
    // The run row and both warning icons start hidden, and only the tree callbacks below show
    // them.
    for (QWidget* hidden : {static_cast<QWidget*>(ui->lblRunDesc), static_cast<QWidget*>(ui->lblRun),
                            static_cast<QWidget*>(ui->imgDataWarning), static_cast<QWidget*>(ui->imgUSBWarning)})
        hidden->hide();
    // The run label is also disabled, and only OnBrenmarStatus enables it, when the model or
    // routing test passes.
    ui->lblRun->setEnabled(false);
    controls = std::make_unique<UsbPanelControls>(ui->lblUSBStatus, ui->lblUSBSize, ui->lblUSBFree,
                                                  ui->btnStartUSBLogging, ui->btnStopUSBLogging, ui->btnEjectUSB,
                                                  main->GetConnectionKind() != ConnectionNone);
    ControlEvents::SetOnClick(ui->btnStartUSBLogging, [this](QObject*) { btnStartUSBLoggingClick(); });
    ControlEvents::SetOnClick(ui->btnStopUSBLogging, [this](QObject*) { btnStopUSBLoggingClick(); });
    ControlEvents::SetOnClick(ui->btnEjectUSB, [this](QObject*) { btnEjectUSBClick(); });
    if (IsDs(modelKind))
        ui->btnEjectUSB->hide();
    Listen("(KV4410(Info(USB)", &TfrmLoggingSmall::OnUsbInfo);
    Listen("(KV4410(Fluxes(Status(Brenmar)", &TfrmLoggingSmall::OnBrenmarStatus);
    Listen("(KV4410(Fluxes(Status(Glendor)", &TfrmLoggingSmall::OnGlendorStatus);
}

TfrmLoggingSmall::~TfrmLoggingSmall() = default;

// The lambda captures the member-function pointer and calls it on this window. The NodeInform is
// stored in informs before its raw pointer is handed to the tree, and because the vector holds
// unique_ptrs, that pointer stays valid even when the vector grows.
void TfrmLoggingSmall::Listen(const char* path, void (TfrmLoggingSmall::*callback)(xnode*))
{
    informs.push_back(std::make_unique<NodeInform>(
        [this, callback](QWidget*, xnode* node) { (this->*callback)(node); }, this));
    AddTreeListener(tree, path, informs.back().get(), true);
}

void TfrmLoggingSmall::btnStartUSBLoggingClick()
{
    // Unlike the larger panel, Start and Stop here only send the command, with no outputs query
    // before or after it.
    main->SendCommand("(Command start_logging)", false);
}

void TfrmLoggingSmall::btnStopUSBLoggingClick()
{
    main->SendCommand("(Command stop_logging)", false);
}

void TfrmLoggingSmall::btnEjectUSBClick()
{
    UsbPanelControls::Eject(main);
}

void TfrmLoggingSmall::OnUsbInfo(xnode* node)
{
    UsbPanelControls::Report report;
    // The warning's visibility changes only when ShowReport returns true; otherwise it keeps its
    // last state. UsbSpaceLow decides from the model kind and the report's free space and state.
    if (controls->ShowReport(node, report))
        ui->imgUSBWarning->setVisible(UsbSpaceLow(modelKind, report.free, report.state));
}

void TfrmLoggingSmall::OnBrenmarStatus(xnode* node)
{
    // Only a RunStatus of exactly "error" shows the icon, with a tooltip built from the node's
    // RunID. Any other status, including a missing one, hides the icon.
    if (ChildValue(node, "RunStatus") == "error") {
        ui->imgDataWarning->setToolTip(QString::fromStdString(BrenmarFailureHint(ChildValue(node, "RunID"))));
        ui->imgDataWarning->show();
    } else {
        ui->imgDataWarning->hide();
    }
    // Every Brenmar update shows the run row, whatever its status, and puts LastRunText of
    // LastFile into the label.
    ui->lblRun->show();
    ui->lblRunDesc->show();
    ui->lblRun->setText(QString::fromStdString(LastRunText(ChildValue(node, "LastFile"))));
    // The label is enabled for DS models, or when FluxComputerRoutable accepts the tree's flux
    // Device and DevList values. Nothing here disables it again once it is enabled.
    if (IsDs(modelKind)
        || FluxComputerRoutable(TreeValue(tree, "(KV4410(FluxDevices(Device)"),
                                TreeValue(tree, "(KV4410(FluxDevices(DevList)")))
        ui->lblRun->setEnabled(true);
}

void TfrmLoggingSmall::OnGlendorStatus(xnode* node)
{
    // A Glendor status hides the run row and the data icon only when its Model is exactly "None";
    // any other Model leaves them as they are.
    if (ChildValue(node, "Model") != "None")
        return;
    ui->imgDataWarning->hide();
    ui->lblRun->hide();
    ui->lblRunDesc->hide();
}
