#pragma once

#include "ModelKind.h"

#include <QWidget>

#include <functional>

class QCheckBox;

// "Save Options": the sections to save. Non-modal; its close box counts as
// "Continue...".
class TfrmSaveOptions : public QWidget {
    Q_OBJECT
public:
    TfrmSaveOptions(QWidget* owner, ModelKind modelKind);

    bool TakeCancelled();
    // The bits of the checked boxes.
    int SectionMask() const;
    void SetOnClose(std::function<void()> handler) { onClose = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void btnContinueClick();
    void btnCancelClick();
    QCheckBox* AddBox(const char* name, const char* caption);

    bool cancelled = false;
    std::function<void()> onClose;
};
