/*
 * Creates, opens and tears down the windows of one connection for the main window. Create builds
 * every form parented to the main window, embeds the first chart in the status panel and wires the
 * head window's close signal; each opener then acts only on a window that still exists, since each
 * is held in a QPointer that goes null once Qt deletes it. Close runs in a fixed order: the
 * factory-reset dialog restored, PC logging ended, the status-bound windows closed, the head
 * signal cut, the settings tree released, the remaining forms closed and scheduled for deletion,
 * charts last, then all pointers cleared.
 */
#include "ConnectionWindows.h"

#include <QRect>

#include "MainChartHost.h"
#include "MainPcLoggingHost.h"
#include "TdlgFactoryReset.h"
#include "TfrmCalibration.h"
#include "TfrmConfigFiles.h"
#include "TfrmDataItemView.h"
#include "TfrmDiagnostics.h"
#include "TfrmDigitalHead.h"
#include "TfrmGlendor.h"
#include "TfrmHelp.h"
#include "TfrmInputs.h"
#include "TfrmLogging.h"
#include "TfrmMain.h"
#include "TfrmMetadata.h"
#include "TfrmOutputs.h"
#include "TfrmPCLogging.h"
#include "TfrmRTChart.h"
#include "TfrmSettings.h"
#include "TfrmStatus.h"

#include <QLayout>

ConnectionWindows::ConnectionWindows(TfrmMain& main) : main(main)
{
}

void ConnectionWindows::Create(QWidget* statusArea, std::function<void(bool headChosen)> onHeadClosed)
{
    DataItems* items = main.GetDataItems();
    dataItemViewForm = new TfrmDataItemView(&main, items);
    loggingForm = new TfrmLogging(&main, &main, Qt::Dialog);
    pcLoggingForm = new TfrmPCLogging(&main, std::make_unique<MainPcLoggingHost>(&main), items);
    outputsForm = new TfrmOutputs(&main, &main, items);
    inputsForm = new TfrmInputs(&main, &main);
    calibrationForm = new TfrmCalibration(&main, &main, main.GetCalibrationTree());
    // The diagnostics window gets whatever factory-reset dialog SetFactoryResetDialog gave before
    // Create; that may be null.
    diagnosticsForm = new TfrmDiagnostics(&main, &main, factoryResetDialog);
    settingsForm = new TfrmSettings(&main, this, &main, items);
    configFilesForm = new TfrmConfigFiles(&main, &main);
    digitalHeadForm = new TfrmDigitalHead(&main, &main);
    // The lambda holds its own QPointer to the form; a null head counts as chosen, and any host
    // name other than "None" means a head was picked.
    QObject::connect(digitalHeadForm, &TfrmDigitalHead::Closed, &main, [head = digitalHeadForm, onHeadClosed] {
        onHeadClosed(!head || head->GetHostName() != "None");
    });
    // The first chart lives on the status panel.
    auto* chart = new TfrmRTChart(&main, std::make_unique<MainChartHost>(&main), items);
    // The first chart is listed without a Closed connection, unlike charts from OpenChart, so it
    // stays in chartList until CloseCharts.
    chartList.push_back(chart);
    statusForm = new TfrmStatus(statusArea, &main, this);
    // The chart is sized to the status form's chart area, so the status form must be built before
    // the chart is embedded.
    const QSize chartArea = statusForm->ChartAreaSize();
    chart->EmbedInStatusPanel(chartArea.width(), chartArea.height());
    statusForm->EmbedChart(chart);
    statusArea->layout()->addWidget(statusForm);
    glendorForm = new TfrmGlendor(&main, &main, this);
    // Cleared per connection, so the flux window is centred again the first time it opens in each
    // session.
    fluxPlaced = false;
    siteSetupForm = new TfrmMetadata(&main, &main, this, items);
}

void ConnectionWindows::Close()
{
    if (factoryResetDialog)
        factoryResetDialog->Restore();
    // The log closes while the status panel can still drop its sign.
    if (pcLoggingForm)
        pcLoggingForm->EndConnection(false);
    // The diagnostics, status and flux windows are handled there and are not in the list below.
    CloseStatusWindows();
    if (digitalHeadForm)
        QObject::disconnect(digitalHeadForm, &TfrmDigitalHead::Closed, &main, nullptr);
    if (settingsForm)
        settingsForm->ReleaseTree();
    // Each form is closed now and freed later by the event loop; entries already gone are null and
    // skipped.
    const std::initializer_list<QWidget*> forms = {loggingForm, siteSetupForm, dataItemViewForm, pcLoggingForm,
                                                   outputsForm, inputsForm, calibrationForm, settingsForm,
                                                   configFilesForm, digitalHeadForm};
    for (QWidget* form : forms) {
        if (form) {
            form->close();
            form->deleteLater();
        }
    }
    CloseCharts();
    // Clearing the pointers makes every opener do nothing until the next Create, even before
    // deleteLater has run.
    loggingForm = nullptr;
    siteSetupForm = nullptr;
    dataItemViewForm = nullptr;
    pcLoggingForm = nullptr;
    inputsForm = nullptr;
    calibrationForm = nullptr;
    settingsForm = nullptr;
    configFilesForm = nullptr;
    digitalHeadForm = nullptr;
    outputsForm = nullptr;
}

// The windows that follow the live tree and the flux computer on their own:
// they leave both before the connection's state goes.
void ConnectionWindows::CloseStatusWindows()
{
    // The diagnostics window is not closed here; it is only told the connection ends and scheduled
    // for deletion.
    if (diagnosticsForm) {
        diagnosticsForm->EndConnection();
        diagnosticsForm->deleteLater();
        diagnosticsForm = nullptr;
    }
    if (statusForm) {
        statusForm->close();
        statusForm->ReleaseTree();
        statusForm->deleteLater();
        statusForm = nullptr;
    }
    if (glendorForm) {
        glendorForm->close();
        glendorForm->EndCloudThreads();
        glendorForm->ReleaseTree();
        glendorForm->deleteLater();
        glendorForm = nullptr;
    }
}

// ---- Navigation -------------------------------------------------------------

void ConnectionWindows::OpenSettings(SettingsPages::Page page)
{
    if (settingsForm)
        settingsForm->Open(page);
}

void ConnectionWindows::OpenDiagnostics()
{
    if (diagnosticsForm)
        diagnosticsForm->Open();
}

void ConnectionWindows::OpenInputs()
{
    if (inputsForm)
        inputsForm->Open();
}

void ConnectionWindows::ShowSiteSetup()
{
    if (!siteSetupForm)
        return;
    // Unlike OpenSiteSetup, this sets the CH4 page and, when the window is already open, closes it
    // before showing it again.
    siteSetupForm->SetOpenOnCH4Page(true);
    // siteSetupOpen is set here and in OpenSiteSetup and cleared only by SiteSetupClosed.
    if (siteSetupOpen)
        siteSetupForm->close();
    siteSetupForm->showNormal();
    siteSetupOpen = true;
}

void ConnectionWindows::ShowLoggingForm()
{
    if (loggingForm)
        loggingForm->showNormal();
}

void ConnectionWindows::EndPcLoggingWithProgram()
{
    if (pcLoggingForm)
        pcLoggingForm->EndConnection(true);
}

void ConnectionWindows::OpenPcLogging()
{
    if (pcLoggingForm)
        pcLoggingForm->showNormal();
}

void ConnectionWindows::ShowHelp(const std::string& file)
{
    auto* help = new TfrmHelp(&main);
    // The help window frees itself on close; if ShowFile leaves it hidden nothing would close it,
    // so it is freed here instead.
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->ShowFile(file);
    if (help->isHidden())
        help->deleteLater();
}

// ---- Toolbar and menus ------------------------------------------------------

void ConnectionWindows::OpenSiteSetup()
{
    if (!siteSetupForm)
        return;
    siteSetupOpen = true;
    siteSetupForm->showNormal();
}

void ConnectionWindows::OpenFlux()
{
    if (!glendorForm)
        return;
    glendorForm->showNormal();
    // Centred the first time, by its client area, as the main window's centre
    // is given: a frame's place would land lower once the frame is known.
    // Later it opens where it was closed.
    if (!fluxPlaced) {
        // The client rect's centre is subtracted from the main window's centre: with that centre
        // at (800,450) and a 400x300 client area, whose rect centre is (199,149), the top-left
        // lands at (601,301).
        glendorForm->setGeometry(QRect(main.geometry().center() - glendorForm->rect().center(), glendorForm->size()));
        fluxPlaced = true;
    }
    // Raising and activating also bring a window that was already open to the front.
    glendorForm->raise();
    glendorForm->activateWindow();
}

void ConnectionWindows::OpenOutputs()
{
    if (outputsForm)
        outputsForm->Open();
}

void ConnectionWindows::OpenCalibration()
{
    if (calibrationForm)
        calibrationForm->Open();
}

void ConnectionWindows::OpenDigitalHead()
{
    if (digitalHeadForm)
        digitalHeadForm->showNormal();
}

void ConnectionWindows::OpenConfiguration()
{
    if (configFilesForm)
        configFilesForm->OpenConfiguration();
}

void ConnectionWindows::SaveConfiguration()
{
    if (configFilesForm)
        configFilesForm->SaveConfiguration();
}

void ConnectionWindows::SetFactoryResetDialog(TdlgFactoryReset* dialog)
{
    factoryResetDialog = dialog;
}

ConfigFiles* ConnectionWindows::GetConfigFiles() const
{
    return configFilesForm;
}

TfrmDataItemView* ConnectionWindows::GetDataItemView() const
{
    return dataItemViewForm;
}

TfrmPCLogging* ConnectionWindows::GetPcLoggingForm() const
{
    return pcLoggingForm;
}

TfrmStatus* ConnectionWindows::GetStatusForm() const
{
    return statusForm;
}

TfrmOutputs* ConnectionWindows::GetOutputsForm() const
{
    return outputsForm;
}

void ConnectionWindows::OutputRateChanged(float hz)
{
    if (calibrationForm)
        calibrationForm->SetOutputRate(static_cast<int>(hz));
}

// ---- Charts -----------------------------------------------------------------

void ConnectionWindows::OpenChart()
{
    // Without a catalogue no chart can be built, so nothing opens.
    if (!main.GetDataItems())
        return;
    auto* chart = new TfrmRTChart(&main, std::make_unique<MainChartHost>(&main), main.GetDataItems());
    // The connection's context is the main window, so it ends when either the chart or the main
    // window is destroyed.
    QObject::connect(chart, &TfrmRTChart::Closed, &main, [this](TfrmRTChart* closed) { ChartClosed(closed); });
    chartList.push_back(chart);
    chart->OpenSetup();
}

void ConnectionWindows::ChartClosed(TfrmRTChart* chart)
{
    // Removes every list entry pointing at this chart; the free waits until control returns to the
    // event loop.
    chartList.remove(chart);
    chart->deleteLater();
}

void ConnectionWindows::ToggleChartsPaused()
{
    // Charts already deleted leave null pointers in the list, which are skipped.
    for (const QPointer<TfrmRTChart>& chart : chartList) {
        if (chart)
            chart->TogglePause();
    }
}

void ConnectionWindows::CloseCharts()
{
    // A chart leaves the Data node as it closes, so this comes before the
    // trees go; the charts are freed later.
    const std::list<QPointer<TfrmRTChart>> charts = chartList;
    for (const QPointer<TfrmRTChart>& chart : charts) {
        if (!chart)
            continue;
        chart->close();
        chart->deleteLater();
    }
    chartList.clear();
}
