#pragma once

#include "ModelKind.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>

class GeneralInform;
class ListBoxItem;
class MainServices;
class NumericEditBoxItem;
class QKeyEvent;
class QLineEdit;
class QRadioButton;
class TfrmAuxInput;
struct InputSource;
class xnode;

namespace Ui {
class TfrmInputs;
}

// The "Inputs" window: where the instrument takes its air temperature and
// pressure from, its auxiliary inputs and its input bandwidth. One per
// connection; closing it only hides it.
class TfrmInputs : public QWidget {
    Q_OBJECT
public:
    TfrmInputs(QWidget* owner, MainServices* main);
    ~TfrmInputs() override;

    // Shows the window and asks the instrument for its inputs.
    void Open();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SourceControls {
        QRadioButton* measured;
        QRadioButton* aux;
        QRadioButton* user;
        QLineEdit* value;
        const char* message; // shown when the user value is no number
    };

    void ApplyChanges();
    void OnInputsRefreshed();
    void OnTempSourceChanged(QWidget* form, std::string& value);
    void OnPressureSourceChanged(QWidget* form, std::string& value);
    void AuxInputChanged();

    void TempSourceClick();
    void PressureSourceClick();
    void InputChanged();
    void btnOKClick();
    void btnCancelClick();
    void btnApplyClick();

    // Each path on its own: one the schema lacks is logged and left unbound.
    void BindControls(bool hideSonic);
    xnode* SchemaNode(const char* path) const;
    void ShowSource(const SourceControls& controls, const std::string& value);
    void SourceClick(const SourceControls& controls, xnode* node);
    bool ReadSource(const SourceControls& controls, InputSource& input) const;
    bool FilterForFloat(const QKeyEvent* key) const;
    // How many editors Apply validates and sends, in order.
    int EditorCount() const;

    std::unique_ptr<Ui::TfrmInputs> ui;
    MainServices* main;
    ModelKind modelKind;
    SourceControls temperature;
    SourceControls pressure;
    xnode* tempSourceNode = nullptr;
    xnode* presSourceNode = nullptr;
    std::unique_ptr<GeneralInform> tempSourceInform;
    std::unique_ptr<GeneralInform> presSourceInform;
    std::unique_ptr<NumericEditBoxItem> tempValueItem;
    std::unique_ptr<NumericEditBoxItem> presValueItem;
    std::unique_ptr<ListBoxItem> bandwidthItem;
    // Aux to Aux4; null where the kind has none or a missing path left one
    // uncreated.
    std::array<TfrmAuxInput*, 4> auxEditors{};
};
