#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>
#include <string>

#include "BonjourClient.h"
#include "BonjourResolver.h"

class QPushButton;
class QTreeWidget;

namespace siphon {

// The analyzers and flux computers announced on the local network. Browses
// from creation on, so the list is filled when the user first opens it; each
// close runs the owner's hook, which reads Cancelled and ChosenAddress.
class TfrmInstruments : public QDialog {
public:
    static constexpr int RefreshIntervalMs = 2000;

    explicit TfrmInstruments(QWidget* owner);

    void SetCloseHook(std::function<void()> hook) { closeHook = std::move(hook); }
    bool Cancelled() const { return cancelled; }
    const std::string& ChosenAddress() const { return chosenAddress; }

    QTreeWidget* lvInstruments = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer timerUpdate;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // Event handlers.
    void FormShow();
    void timerUpdateTimer();
    void btnOKClick();
    void lvInstrumentsDblClick();
    void btnCancelClick();

    void RefreshInstrumentList();
    void ChooseSelected();

    BonjourResolver resolver;
    BonjourClient client{&resolver};
    bool cancelled = true;
    std::string chosenAddress;
    std::function<void()> closeHook;
};

} // namespace siphon
