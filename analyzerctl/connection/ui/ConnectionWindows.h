#pragma once

#include "MainNavigation.h"

#include <QPointer>

#include <functional>
#include <list>
#include <string>

class ConfigFiles;
class QWidget;
class TdlgFactoryReset;
class TfrmCalibration;
class TfrmConfigFiles;
class TfrmDataItemView;
class TfrmDiagnostics;
class TfrmDigitalHead;
class TfrmGlendor;
class TfrmInputs;
class TfrmLogging;
class TfrmMain;
class TfrmMetadata;
class TfrmOutputs;
class TfrmPCLogging;
class TfrmRTChart;
class TfrmSettings;
class TfrmStatus;

// The windows of one connection: built as it begins, closed as it ends (and
// freed later), opened from the main window's toolbar and menus and from one
// another. The main window owns them; each opener does nothing without its
// window.
class ConnectionWindows : public MainNavigation {
public:
    explicit ConnectionWindows(TfrmMain& main);

    // Builds the windows over the session's catalogue and trees, the status
    // panel in statusArea. onHeadClosed runs as the CH4 head window closes,
    // with whether a head was chosen. Throws xmlError.
    void Create(QWidget* statusArea, std::function<void(bool headChosen)> onHeadClosed);
    // Closes every window before the trees go; none calls back from here on.
    void Close();
    // The program ends: PC logging stops now, and tells a failure before the
    // program goes.
    void EndPcLoggingWithProgram();

    // MainNavigation
    void OpenSettings(SettingsPages::Page page) override;
    void OpenDiagnostics() override;
    void OpenInputs() override;
    void ShowSiteSetup() override;
    void SiteSetupClosed() override { siteSetupOpen = false; }
    void ShowLoggingForm() override;
    void OpenPcLogging() override;
    void ShowHelp(const std::string& file) override;

    // Openers of the toolbar and the menus.
    void OpenSiteSetup();
    void OpenFlux();
    void OpenOutputs();
    void OpenCalibration();
    void OpenDigitalHead();
    void OpenConfiguration();
    void SaveConfiguration();
    // A new chart window, opened on its setup.
    void OpenChart();
    // Pauses or resumes every chart of the connection.
    void ToggleChartsPaused();
    // The calibration window follows the instrument's output rate.
    void OutputRateChanged(float hz);

    // The factory-reset dialog made at program start, which the diagnostics
    // window shows.
    void SetFactoryResetDialog(TdlgFactoryReset* dialog);
    ConfigFiles* GetConfigFiles() const;
    TfrmDataItemView* GetDataItemView() const;
    TfrmPCLogging* GetPcLoggingForm() const;
    TfrmStatus* GetStatusForm() const;
    TfrmOutputs* GetOutputsForm() const;

private:
    void ChartClosed(TfrmRTChart* chart);
    void CloseCharts();
    void CloseStatusWindows();

    TfrmMain& main;
    QPointer<TfrmDataItemView> dataItemViewForm;
    QPointer<TfrmPCLogging> pcLoggingForm;
    std::list<QPointer<TfrmRTChart>> chartList;
    QPointer<TfrmSettings> settingsForm;
    QPointer<TfrmInputs> inputsForm;
    QPointer<TfrmDigitalHead> digitalHeadForm;
    QPointer<TfrmCalibration> calibrationForm;
    QPointer<TfrmConfigFiles> configFilesForm;
    QPointer<TfrmOutputs> outputsForm;
    QPointer<TfrmStatus> statusForm;
    QPointer<TfrmDiagnostics> diagnosticsForm;
    QPointer<TdlgFactoryReset> factoryResetDialog;
    QPointer<TfrmGlendor> glendorForm;
    // The flux-computer window has been centred on the main window.
    bool fluxPlaced = false;
    QPointer<TfrmLogging> loggingForm;
    QPointer<TfrmMetadata> siteSetupForm;
    bool siteSetupOpen = false;
};
