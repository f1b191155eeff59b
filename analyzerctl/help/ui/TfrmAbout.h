#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmAbout;
}

// The "About" window: the software version, the analyzers served and the
// maker's contacts. Made once at program start and shown on request.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* owner = nullptr);
    ~TfrmAbout() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void lblURLClick();
    void btnCloseClick();
    void FormShow();

    std::unique_ptr<Ui::TfrmAbout> ui;
};
