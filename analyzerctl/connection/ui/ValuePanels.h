#pragma once

#include "ModelKind.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <array>
#include <memory>
#include <string>

class LiveRefresh;
class QFrame;
class QLabel;
class SingleItemView;
class TfrmDataItemView;

// The main window's seven value panels: the item each shows, the picker a
// click on a value opens, and the view file that keeps the choice per model.
class ValuePanels : public QObject {
public:
    static constexpr int Count = 7;

    // The panels' value labels, name labels and frames; refresh outlives the
    // panels.
    ValuePanels(const std::array<QLabel*, Count>& values, const std::array<QLabel*, Count>& names,
                const std::array<QFrame*, Count>& frames, LiveRefresh& refresh);
    ~ValuePanels() override;

    // The connection's item picker; null when it ends.
    void SetPicker(TfrmDataItemView* itemPicker);
    void Reset();
    // Stops every panel listening to the live tree; the values stay.
    void Release();
    // Dashes in every value, the items kept.
    void ResetValues();

    // Binds each panel to the item its label names in the model's view file
    // (or the common one); nothing without a picker.
    void Load(ModelKind modelKind);
    // Writes the file once; a failed write keeps the file as it was and is
    // said in a box, as for the other panel settings.
    void Save(ModelKind modelKind) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPickerFor(QLabel* valueLabel);

    std::array<std::unique_ptr<SingleItemView>, Count> views;
    QPointer<TfrmDataItemView> picker;
    // Where the mouse last moved over a panel (screen coordinates).
    QPoint mouse;
};
