/*
 * Declares the calibration dialog, which keeps one MainServices pointer, a live tree and a history
 * tree, and sends commands through SendCalibration. It owns the node listeners bound to its
 * controls and up to three stability panels. Calibration backups are listed in lbOldCals and shown
 * through a table grid and a grid writer. The model kind is stored with the dialog.
 */
#pragma once

#include "GridWriter.h"
#include "ModelKind.h"
#include "TableGrid.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class ConfigFiles;
class MainServices;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;
class QTabWidget;
class TfrmStab;
class nodelistener;
class xtree;

// "Calibration": zero, span, span 2 and signal-strength reset of the
// connected analyzer, its coefficients and calibration constants, three
// stability panels and the calibration backups. One per connection.
class TfrmCalibration : public QDialog {
    Q_OBJECT
public:
    struct Action;

    TfrmCalibration(QWidget* owner, MainServices* services, xtree* historyTree);
    ~TfrmCalibration() override;

    void Open();
    void SetOutputRate(int hz);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SendCalibration(const std::string& command);
    void OnCalibrationReply();

    void btnCalCloseClick();
    void btnZeroCO2Click();
    void btnSpanCO2Click();
    void btnZeroH2OClick();
    void btnSpanH2OClick();
    void btnSpanCO2_2Click();
    void btnSpanH2O_2Click();
    void btnResetRSSIClick();
    void btnCoefApplyClick();
    void btnCoefCancelClick();
    void btnApplyManualClick();
    void btnManCancelClick();
    void ConstantsChanged();

    void LoadHistory();
    void lbOldCalsClick();
    void btnDeleteClick();
    void btnRestoreClick();

    void BuildForm();
    void Bind();
    void AdjustToModel();
    void RunAction(const Action& action);
    std::string Text(const char* editName) const;
    QLineEdit* Edit(const char* name) const;

    MainServices* services;
    xtree* liveTree;
    xtree* historyTree;
    ModelKind modelKind;
    bool constantsChanged = false;
    // Owned here, so each listener is destroyed with the dialog.
    std::vector<std::unique_ptr<nodelistener>> bindings;
    // All three start null.
    TfrmStab* stabilityPanels[3] = {};
    QTabWidget* pages = nullptr;
    QLabel* lblBackup = nullptr;
    QListWidget* lbOldCals = nullptr;
    QLabel* lblFileName = nullptr;
    QTableWidget* sgCalData = nullptr;
    // Both grid helpers are owned by the dialog and stay null until created.
    std::unique_ptr<TableGrid> calDataCells;
    std::unique_ptr<GridWriter> historyGrid;
};
