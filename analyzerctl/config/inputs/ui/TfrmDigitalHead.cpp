/*
 * Lists the head interfaces the analyzer reports and sends the chosen host name. The constructor
 * ties the device list node to a listener that refills the table. It also ties three label items
 * to the head serial number, host name and state nodes. Showing the window sends the head query.
 * Connect sends the host name at once and starts a single-shot timer; when it fires, the analyzer
 * is asked again and the window closes.
 */
#include "TfrmDigitalHead.h"

#include "ui_TfrmDigitalHead.h"

#include "CommandInput.h"
#include "ControlEvents.h"
#include "DeviceList.h"
#include "DsiList.h"
#include "LabelItem.h"
#include "MainServices.h"
#include "MessageService.h"
#include "NodeInform.h"
#include "xnode.h"
#include "xtree.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QShowEvent>

namespace {

const char* const HeadQuery = "(KV4420DS ?)";
const int HostNameSettleMs = 500;

} // namespace

TfrmDigitalHead::TfrmDigitalHead(QWidget* owner, MainServices* mainServices)
    : QWidget(owner, Qt::Window), ui(std::make_unique<Ui::TfrmDigitalHead>()), main(mainServices)
{
    ui->setupUi(this);
    // Name, version and address columns get fixed widths with no stretching, so resizing the
    // window leaves them as set.
    const int widths[] = {200, 70, 133};
    for (int column = 0; column < 3; ++column)
        ui->lvDSI->setColumnWidth(column, widths[column]);
    ui->lvDSI->header()->setSectionResizeMode(QHeaderView::Fixed);
    ui->lvDSI->header()->setStretchLastSection(false);
    queryTimer.setSingleShot(true);
    queryTimer.setInterval(HostNameSettleMs);
    // Single-shot, and start restarts it, so several Connect clicks within the interval lead to
    // one follow-up query.
    connect(&queryTimer, &QTimer::timeout, this, &TfrmDigitalHead::QueryAndClose);

    connect(ui->lvDSI, &QTreeWidget::itemClicked, this, [this] { lvDSIClick(); });
    connect(ui->lvDSI, &QTreeWidget::itemSelectionChanged, this, [this] { lvDSIChange(); });
    ControlEvents::SetOnClick(ui->btnConnect, [this](QObject*) { btnConnectClick(); });
    ControlEvents::SetOnClick(ui->btnDisconnect, [this](QObject*) { btnDisconnectClick(); });
    ControlEvents::SetOnClick(ui->btnClose, [this](QObject*) { btnCloseClick(); });

    xtree* tree = main->GetTree();
    devListInform = std::make_unique<NodeInform>(
        [this](QWidget* form, xnode* node) { OnDevListChanged(form, node); }, this);
    // Registered as a completion listener, unlike the three labels below, which are plain
    // listeners.
    tree->Query("(KV4420DS(DevList)")->AddCompletionListener(devListInform.get());
    headNameItem = std::make_unique<textLabelItem>(ui->lblHeadName);
    tree->Query("(Coef(Current(SerialNo)")->AddListener(headNameItem.get());
    hostNameItem = std::make_unique<textLabelItem>(ui->lblDSIName);
    tree->Query("(KV4410(KV4420DS(HostName)")->AddListener(hostNameItem.get());
    headStateItem = std::make_unique<textLabelItem>(ui->lblHeadState);
    tree->Query("(KV4410(KV4420DS(State)")->AddListener(headStateItem.get());
}

TfrmDigitalHead::~TfrmDigitalHead() = default;

void TfrmDigitalHead::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only shows started by the program send the query; a show coming from the window system does
    // not.
    if (!event->spontaneous())
        FormShow();
}

void TfrmDigitalHead::closeEvent(QCloseEvent* event)
{
    // A pending follow-up query still goes out when its time comes.
    event->accept();
    emit Closed();
}

void TfrmDigitalHead::FormShow()
{
    // The query sent here stands in for one still pending.
    queryTimer.stop();
    hostName.clear();
    // Sent through the queue, unlike the host-name command in Connect.
    main->SendCommand(HeadQuery, false);
}

void TfrmDigitalHead::OnDevListChanged(QWidget*, xnode* node)
{
    // The table is rebuilt whole: first a None row so no interface can be chosen, then one row per
    // parsed entry.
    ui->lvDSI->clear();
    new QTreeWidgetItem(ui->lvDSI, {"None", "-", "-"});
    for (const DeviceListEntry& entry : ParseDeviceList(node->GetValue()))
        new QTreeWidgetItem(ui->lvDSI, {QString::fromStdString(entry.name), QString::fromStdString(entry.version),
                                        QString::fromStdString(entry.address)});
}

void TfrmDigitalHead::PickSelectedRow()
{
    // Both a click and a selection change copy column 0, the name, into the host field; with
    // nothing selected the field keeps what was typed.
    const QList<QTreeWidgetItem*> selected = ui->lvDSI->selectedItems();
    if (!selected.isEmpty())
        ui->txtIPV4->setText(selected.front()->text(0));
}

void TfrmDigitalHead::lvDSIClick()
{
    PickSelectedRow();
}

void TfrmDigitalHead::lvDSIChange()
{
    PickSelectedRow();
}

void TfrmDigitalHead::btnConnectClick()
{
    const std::string typed = ui->txtIPV4->text().toStdString();
    // Checked as typed, before empty text or "-" become "None".
    const std::string problem = CommandTextProblem("DSI Hostname", typed);
    if (!problem.empty()) {
        MessageService::Show(problem, "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    hostName = HeadHostName(typed);
    // Written at once, outside the queue: nothing waits for its acknowledgement.
    main->SendCommand(HostNameCommand(hostName), true);
    // After 500 ms, QueryAndClose asks the analyzer again.
    queryTimer.start();
}

void TfrmDigitalHead::QueryAndClose()
{
    main->SendCommand(HeadQuery, false);
    // The query goes out even if the window was closed meanwhile; close is called only while it is
    // still visible.
    if (isVisible())
        close();
}

void TfrmDigitalHead::btnDisconnectClick()
{
    // Disconnect is Connect with "None": the text passes the same check and sends
    // "(KV4420DS(HostName None))".
    ui->txtIPV4->setText("None");
    btnConnectClick();
}

void TfrmDigitalHead::btnCloseClick()
{
    close();
}
