#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// The sender is the control itself when the control raised the event, or what
// the caller of CallOn... passed (may be null).
using EventHandler = std::function<void(QObject* sender)>;

// Named event handlers on a control (OnChange, OnClick, OnClickCheck, OnExit):
// whether a handler runs when code, not the user, changes the control depends
// on the kind of control (see the table per method). One handler per event and
// control; setting another replaces it. Bindings and windows call a handler
// themselves with CallOn...; a Quiet guard keeps a control's handlers from
// running while code sets it.
class ControlEvents {
public:
    // OnChange:
    //   QLineEdit, QPlainTextEdit, QTextEdit: text changed, by user or code;
    //   QSpinBox, QDoubleSpinBox, QSlider: value changed, by user or code;
    //   QComboBox: the user picked an entry (or typed into an editable one);
    //   QDateTimeEdit and its date/time kinds, QTabWidget: the user changed it.
    static void SetOnChange(QWidget* control, EventHandler handler);

    // OnClick:
    //   QCheckBox: checked state changed, by user or code;
    //   QRadioButton: became checked, by user or code;
    //   other buttons: clicked; QListWidget: the user changed the selection;
    //   any other widget (labels): a left click on it.
    static void SetOnClick(QWidget* control, EventHandler handler);

    // OnClickCheck of a check list (QListWidget with checkable items): the user
    // changed an item's check mark.
    static void SetOnClickCheck(QWidget* list, EventHandler handler);

    // OnExit: the keyboard focus left the control (not when a popup opens or
    // another window becomes active).
    static void SetOnExit(QWidget* control, EventHandler handler);

    // Run the control's handler, when one is assigned; true when one was.
    static bool CallOnChange(QWidget* control, QObject* sender);
    static bool CallOnClick(QWidget* control, QObject* sender);
    static bool CallOnExit(QWidget* control, QObject* sender);

    // While alive, the control's handlers do not run on its own signals.
    class Quiet {
    public:
        explicit Quiet(QWidget* control);
        ~Quiet();
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        QPointer<QWidget> control;
    };
};
