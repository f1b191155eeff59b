/*
 * Gathers what a PC-side log run needs (the checked catalogue items, file path, file duration,
 * comment and output rate) and hands it to a PcLogSession, which does the writing while the window
 * only reports on it. The constructor fills the item list and wires the session's callbacks. Each
 * non-spontaneous show asks the instrument for its outputs and copies the rate into the list.
 * Start confirms and sends a changed rate before starting the session, and the host calls
 * LogRecord for each received line. Failures are shown later by a zero timer, or are collected in
 * held while EndConnection runs at program end.
 */
#include "TfrmPCLogging.h"

#include "ui_TfrmPCLogging.h"

#include "DataItems.h"
#include "InterfaceThread.h"
#include "MessageService.h"
#include "ModalDialog.h"
#include "PanelControls.h"
#include "PcLogLayout.h"
#include "PcLoggingHost.h"
#include "SettingsFolder.h"
#include "xnode.h"
#include "xtree.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <charconv>

namespace {

// Minutes of each "File Duration:" entry, by list index; 0 never splits.
const int DurationMinutes[] = {0, 15, 30, 60, 120, 240, 1440};

const char* const DefaultFileName = "LogFile.txt";

std::string Text(const QString& text)
{
    return text.toStdString();
}

// The number a text of the rate list reads as (C locale); 0 when none.
float RateOf(const std::string& text)
{
    float rate = 0.0f;
    // When the text has no leading number, from_chars leaves rate untouched, so the result stays
    // 0; "1.0" gives 1.0f.
    std::from_chars(text.data(), text.data() + text.size(), rate);
    return rate;
}

Item* ItemOf(const QListWidgetItem* entry)
{
    // Reads back the Item pointer that the constructor stored under Qt::UserRole.
    return static_cast<Item*>(entry->data(Qt::UserRole).value<void*>());
}

// A failure's box text: what failed with the file's path and the system's
// reason, then what the failure left wrong in the file.
std::string FailureText(const std::string& what, const PcLogSession::Failure& failure)
{
    // For example, what "Unable to open file: ", path "a.txt" and reason "denied" give "Unable to
    // open file: a.txt: denied", with any damage on a new line.
    std::string text = what + failure.path;
    if (!failure.reason.empty())
        text += ": " + failure.reason;
    if (!failure.damage.empty())
        text += "\n" + failure.damage;
    return text;
}

// The box text of a failed write or sync.
std::string WriteFailureText(const PcLogSession::Failure& failure)
{
    std::string text = FailureText("Unable to write to file: ", failure);
    // Without damage the refused record was cut off whole.
    if (failure.damage.empty())
        text += "\nIt ends with its last whole record.";
    return text;
}

// The box of a write or sync that failed after its window had gone.
std::string LogFailureText(const LogWriter::Failure& failure)
{
    // Converts the writer's failure into the session's form, so both paths produce the same box
    // text.
    return WriteFailureText(PcLogSession::FailureOf(failure));
}

} // namespace

TfrmPCLogging::TfrmPCLogging(QWidget* owner, std::unique_ptr<PcLoggingHost> pcHost, DataItems* catalogue)
    : QWidget(owner, Qt::Window),
      ui(std::make_unique<Ui::TfrmPCLogging>()),
      host(std::move(pcHost)),
      modelKind(host->GetModelKind()),
      tree(host->GetTree()),
      session(tree, modelKind)
{
    ui->setupUi(this);
    // findText gives -1 when "1.0" is missing, which leaves the list with no selection.
    ui->cbFreq->setCurrentIndex(ui->cbFreq->findText("1.0"));
    for (int index = 0; index < catalogue->Count(); ++index) {
        Item* item = catalogue->GetItem(index);
        // Only items flagged as instrument or PC-side are offered, and each one starts checked.
        if ((item->GetFlags() & (ItemInstrument | ItemPcSide)) == 0)
            continue;
        auto* entry = new QListWidgetItem(QString::fromWCharArray(item->GetWideLabel()), ui->CheckListBox);
        entry->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(item)));
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Checked);
    }
    // The default folder may not exist on a fresh account.
    const QString documents = QString::fromStdString(GetDocumentsDir());
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(documents))
        qWarning("Could not create the folder %s", qPrintable(documents));
    ui->txtPath->setText(documents + DefaultFileName);

    // Runs for every file the session opens, splits included, so the host always names the current
    // file.
    session.onFileOpened = [this](const std::string& path) { host->SetPCLoggingFile(path); };
    session.onSplitFailed = [this](const PcLogSession::Failure& failure) {
        ShowFailure(FailureText("Unable to open file: ", failure), "Warning", MsgIcon::Warning);
    };
    session.onWriteFailed = [this](const PcLogSession::Failure& failure) {
        // A file closed before, at a split, may fail its last sync while
        // records go on into the next.
        const bool lost = session.WrittenPath().empty();
        // An empty written path means no file is open any more, so the host is told there is none.
        if (lost)
            host->SetPCLoggingFile("");
        std::string text = WriteFailureText(failure);
        if (session.Running() && lost)
            text += "\nLogging goes on in the next file that can be written.";
        ShowFailure(text, "Error", MsgIcon::Error);
    };
    // The handler may run off the interface thread. The QPointer lets the marshalled call see
    // whether the window has gone, and if it has, the box is shown directly.
    session.SetFailureHandler([window = QPointer<TfrmPCLogging>(this)](const LogWriter::Failure& failure) {
        const bool handed = RunOnInterfaceThread([window, failure] {
            if (window)
                window->session.LogFailed(failure);
            else
                MessageService::Show(LogFailureText(failure), "Error", MsgButtons::Ok, MsgIcon::Error);
        });
        // When the call cannot be handed to the interface thread, the failure is only written to
        // the warning log.
        if (!handed)
            qWarning("%s", LogFailureText(failure).c_str());
    });

    connect(ui->btnBrowse, &QPushButton::clicked, this, &TfrmPCLogging::btnBrowseClick);
    connect(ui->btnSelectAll, &QPushButton::clicked, this, &TfrmPCLogging::btnSelectAllClick);
    connect(ui->btnSelectNone, &QPushButton::clicked, this, &TfrmPCLogging::btnSelectNoneClick);
    // activated fires only on a user's choice, so the setCurrentIndex calls in
    // SyncRateFromInstrument never mark the rate as changed.
    connect(ui->cbFreq, qOverload<int>(&QComboBox::activated), this, &TfrmPCLogging::cbFreqChange);
    connect(ui->btnStart, &QPushButton::clicked, this, &TfrmPCLogging::btnStartClick);
    connect(ui->btnStop, &QPushButton::clicked, this, &TfrmPCLogging::btnStopClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmPCLogging::Button1Click);

    adjustSize();
    // Fixes the minimum size at the laid-out size so the controls cannot be squeezed.
    setMinimumSize(size());
}

TfrmPCLogging::~TfrmPCLogging() = default;

void TfrmPCLogging::LogRecord()
{
    session.LogRecord();
}

void TfrmPCLogging::SyncRateFromInstrument()
{
    // The rate is read from the branch of the output that the current connection uses.
    const char* path = host->GetConnectionKind() == ConnectionEthernet ? "(KV4410(Outputs(ENet(Freq)" : "(KV4410(Outputs(RS232(Freq)";
    const float rate = static_cast<float>(tree->Query(path)->GetDouble());
    for (int index = 0; index < ui->cbFreq->count(); ++index) {
        // Compares exactly as floats. When several entries match, the last one wins, and when none
        // match, the selection is left as it was.
        if (RateOf(Text(ui->cbFreq->itemText(index))) == rate)
            ui->cbFreq->setCurrentIndex(index);
    }
    // The list now shows the instrument's own rate, so Start will not ask to send it.
    rateChanged = false;
}

void TfrmPCLogging::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows, such as restoring from minimised, do not query the instrument again.
    if (!event->spontaneous())
        FormShow();
}

void TfrmPCLogging::FormShow()
{
    // Models without an instrument header skip both queries, so the rate list is never synced for
    // them.
    if (!PcLogLayout::HasInstrumentHeader(modelKind))
        return;
    host->SendAndWait("(Info?)", "(Ack", {}, 2000);
    host->SendAndWait("(Outputs ?)", "(Outputs",
                      [window = QPointer<TfrmPCLogging>(this)] {
                          if (window)
                              window->SyncRateFromInstrument();
                      },
                      2000);
}

void TfrmPCLogging::btnBrowseClick()
{
    const QString path = RunFileDialog(this, "Save data to...", QString::fromStdString(GetDocumentsDir()),
                                       "Text File (*.txt);;All Files (*.*)", [](QFileDialog& dialog) {
                                           dialog.setAcceptMode(QFileDialog::AcceptSave);
                                           dialog.setDefaultSuffix("txt");
                                           dialog.selectFile("LogFile");
                                       });
    if (!path.isEmpty())
        ui->txtPath->setText(path);
}

void TfrmPCLogging::btnSelectAllClick()
{
    CheckAll(true);
}

void TfrmPCLogging::btnSelectNoneClick()
{
    CheckAll(false);
}

void TfrmPCLogging::CheckAll(bool checked)
{
    for (int row = 0; row < ui->CheckListBox->count(); ++row)
        ui->CheckListBox->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TfrmPCLogging::cbFreqChange()
{
    rateChanged = true;
}

void TfrmPCLogging::btnStartClick()
{
    if (rateChanged) {
        const std::optional<MsgAnswer> answer = ShowFromWindow(
            this, "You are going to change the output rate on the instrument.  Do you want to continue?", "Confirm",
            MsgButtons::YesNo);
        // No answer aborts the start and keeps the user's choice pending.
        if (!answer)
            return;
        if (answer != MsgAnswer::Yes) {
            // Answering No puts the list back to the instrument's rate and does not start logging.
            SyncRateFromInstrument();
            return;
        }
        // The rate is sent before the path is checked, so it changes even when the start then
        // fails.
        host->SetOutputRate(RateOf(Text(ui->cbFreq->currentText())));
        rateChanged = false;
    }
    if (ui->txtPath->text().isEmpty()) {
        MessageService::Show("Please enter a name for the file", "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }

    PcLogSession::Run run;
    run.path = Text(ui->txtPath->text());
    // max guards against currentIndex returning -1 when nothing is selected.
    run.durationMinutes = DurationMinutes[std::max(ui->cmbDuration->currentIndex(), 0)];
    run.comments = Text(ui->txtComments->text());
    for (int row = 0; row < ui->CheckListBox->count(); ++row) {
        const QListWidgetItem* entry = ui->CheckListBox->item(row);
        if (entry->checkState() == Qt::Checked)
            run.items.push_back(ItemOf(entry));
    }
    PcLogSession::Failure failure;
    // A failed start leaves the controls idle, so the user can correct the path and try again.
    if (!session.Start(run, failure)) {
        MessageService::Show(FailureText("Unable to open file: ", failure), "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    SetIdle(false);
}

void TfrmPCLogging::btnStopClick()
{
    // The order is: stop the session, re-enable the settings, then tell the host there is no file.
    session.Stop();
    SetIdle(true);
    host->SetPCLoggingFile("");
}

void TfrmPCLogging::EndConnection(bool programEnding)
{
    if (!session.Running())
        return;
    if (!programEnding) {
        btnStopClick();
        return;
    }
    std::vector<MessageBoxRequest> failures;
    // While held is set, ShowFailure puts boxes into this list instead of scheduling them.
    held = &failures;
    btnStopClick();
    // The program ends: the last records are on the disk before it does, and
    // a failure to put them there is shown with the others.
    session.WaitUntilSynced();
    // Runs the queued calls already posted to the application object now, so failures they report
    // still go into the list.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    // Cleared before any box opens, because each box runs an event loop that could otherwise add
    // to a list that no longer exists.
    held = nullptr;
    // Nothing of the window is used once a box is open: the connection may
    // end meanwhile and free it.
    for (const MessageBoxRequest& box : failures)
        MessageService::Show(box.text, box.caption, box.buttons, box.icon);
}

void TfrmPCLogging::SetIdle(bool idle)
{
    ui->btnStop->setEnabled(!idle);
    ui->btnStart->setEnabled(idle);
    // While logging runs, the options, value list and destination stay disabled, so the run's
    // settings cannot be edited.
    for (QWidget* group : {static_cast<QWidget*>(ui->gbOptions), static_cast<QWidget*>(ui->gbLogValues),
                           static_cast<QWidget*>(ui->gbDestination)})
        EnablePanel(idle, group, true);
}

void TfrmPCLogging::ShowFailure(const std::string& text, const std::string& caption, MsgIcon icon)
{
    if (held) {
        held->push_back({text, caption, MsgButtons::Ok, icon});
        return;
    }
    // Shown once the received line has been handled, not from inside it, and
    // also when the window has gone with its connection meanwhile.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [text, caption, icon] { MessageService::Show(text, caption, MsgButtons::Ok, icon); });
}

void TfrmPCLogging::Button1Click()
{
    // Nothing here stops the session; only Stop or EndConnection does that.
    close();
}
