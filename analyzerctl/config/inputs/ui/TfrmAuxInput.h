#pragma once

#include <QWidget>

#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

class EditBoxItem;
class NodeInform;
class QKeyEvent;
class QLineEdit;
class xnode;

namespace Ui {
class TfrmAuxInput;
}

// Edits one auxiliary analog input inside the inputs window: its slope and
// offset and, unless hideSonic, the sonic output it carries with units and
// label. It sends nothing itself; the owner validates and collects it.
class TfrmAuxInput : public QWidget {
    Q_OBJECT
public:
    TfrmAuxInput(QWidget* owner, xnode* auxNode, bool hideSonic, std::function<void()> changeCallback);
    ~TfrmAuxInput() override;

    // Throws std::runtime_error unless the slope and offset read whole as
    // numbers and the label can go into a command.
    void Validate() const;
    void AppendCommand(std::ostream& out) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnNameChanged(QWidget* form, xnode* node);
    void OnUnitsChanged(QWidget* form, xnode* node);
    void cbSonicOutChange();
    void auxInputsChanged();
    void checkForFloat(QLineEdit* edit);
    bool FilterForFloat(const QKeyEvent* key) const;

    std::unique_ptr<Ui::TfrmAuxInput> ui;
    xnode* auxNode;
    bool hideSonic;
    std::unique_ptr<EditBoxItem> slopeItem;
    std::unique_ptr<EditBoxItem> offsetItem;
    std::unique_ptr<NodeInform> nameInform;
    std::unique_ptr<NodeInform> unitsInform;
    std::vector<QLineEdit*> numericEdits;
    std::function<void()> changeCallback;
    bool refocusing = false; // focus is being put back after a refused number
};
