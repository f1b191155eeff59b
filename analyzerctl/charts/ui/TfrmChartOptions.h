#pragma once

#include "ChartSettings.h"

#include <QDialog>

#include <memory>

class DataItems;
class Item;
class QComboBox;

namespace Ui {
class TfrmChartOptions;
}

// The "Chart Setup" dialog of one real-time chart: the item and colour of
// each line, the scaling of both value axes and the span and units of the
// time axis. Its controls live in chartoptions.ini, shared by every chart;
// only OK writes the file. Every closing but Cancel confirms: the chart reads
// the controls when Closed is emitted.
class TfrmChartOptions : public QDialog {
    Q_OBJECT
public:
    TfrmChartOptions(QWidget* owner, DataItems* catalogue);
    ~TfrmChartOptions() override;

    // Mode -1 fills the controls from settings; any other mode loads them
    // from chartoptions.ini and reads them into settings at once. Then the
    // dialog is shown, not modally; the right axis' group is usable only with
    // rightAxisEnabled.
    void ShowFor(ChartSettings& settings, int mode, bool rightAxisEnabled);
    bool IsCancelled() const { return cancelled; }
    // Copies the controls into settings.
    void ReadSettings(ChartSettings& settings) const;


signals:
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape cancels.
    void reject() override;

private:
    void btnOKClick();
    void btnCancelClick();
    void chkLAutoScaleClick();
    void chkRAutoScaleClick();

    void FormShow();
    void FillList(QComboBox* list);
    void SelectItem(QComboBox* list, const Item* item);
    Item* SelectedItem(const QComboBox* list) const;
    bool CheckNumbers();

    std::unique_ptr<Ui::TfrmChartOptions> ui;
    DataItems* catalogue;
    bool cancelled = false;
};
