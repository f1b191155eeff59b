/*
 * Attaches change, click, check-click and exit handlers to Qt controls without subclassing them.
 * Each control gets one ControlHandlers child, found again by scanning its children, which maps
 * events to handlers. The first handler set for an event connects the matching signal or installs
 * the event filter; later calls only replace the stored function. Signals that code can also
 * trigger are passed on only while Application reports user input for the control. A Quiet object
 * suppresses signal- and filter-driven events while it lives, but the CallOn functions run a
 * stored handler regardless.
 */
#include "ControlEvents.h"

#include "Application.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <map>

namespace {

enum class Event { Change, Click, ClickCheck, Exit };

// The handlers of one control, kept as a child object of the control so they
// live and die with it.
class ControlHandlers : public QObject {
public:
    // Parented to the control, so Qt deletes it, together with its connections, when the control
    // goes.
    explicit ControlHandlers(QWidget* control) : QObject(control), control(control) {}

    static ControlHandlers* Of(QWidget* control)
    {
        // Looked up by type among the direct children, so Ensure reuses the existing object rather
        // than making a second one.
        for (QObject* child : control->children()) {
            if (auto* handlers = dynamic_cast<ControlHandlers*>(child))
                return handlers;
        }
        return nullptr;
    }

    static ControlHandlers* Ensure(QWidget* control)
    {
        ControlHandlers* handlers = Of(control);
        return handlers ? handlers : new ControlHandlers(control);
    }

    // Stores the handler; true when the event had none before, so its signal
    // still needs connecting.
    bool Set(Event event, EventHandler handler)
    {
        // Replacing a handler returns false, so each event's signal is connected once and the
        // handler never runs twice per signal.
        const bool first = handlers.find(event) == handlers.end();
        handlers[event] = std::move(handler);
        return first;
    }

    bool Call(Event event, QObject* sender) const
    {
        const auto found = handlers.find(event);
        // A stored empty function counts as no handler.
        if (found == handlers.end() || !found->second)
            return false;
        // A copy: the handler may replace itself while it runs.
        const EventHandler handler = found->second;
        handler(sender);
        return true;
    }

    // A signal of the control: runs the handler unless code keeps it quiet.
    void Raise(Event event)
    {
        if (quietDepth == 0)
            Call(event, control);
    }

    // Raise only when the user's input caused the change.
    void RaiseForUser(Event event, const QWidget* inputSource)
    {
        if (Application::IsUserInputFor(inputSource))
            Raise(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == control && quietDepth == 0) {
            // Focus moving to a popup, or lost because the whole window was deactivated, does not
            // count as leaving the control.
            if (event->type() == QEvent::FocusOut) {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                    Call(Event::Exit, control);
            } else if (event->type() == QEvent::KeyPress && watchOwnKeys) {
                // Delivered here only when no control inside took the key.
                ++ownKeyDepth;
                // Delivered to the control directly while ownKeyDepth is raised, so a page change
                // caused by this key is treated as user input. Returning true stops the normal
                // delivery, which would handle the key a second time.
                static_cast<QObject*>(control)->event(event);
                --ownKeyDepth;
                return true;
            } else if (event->type() == QEvent::MouseButtonRelease && clickByMouse) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // A left-button release inside the control's rectangle counts as a click; one
                // released outside does not.
                if (mouse->button() == Qt::LeftButton && control->rect().contains(mouse->pos()))
                    Call(Event::Click, control);
            }
        }
        return false;
    }

    void WatchEvents()
    {
        if (!watching) {
            control->installEventFilter(this);
            watching = true;
        }
    }

    QWidget* const control;
    // Counts live Quiet objects, so nested Quiet objects on one control each add one and events
    // resume only when all are gone.
    int quietDepth = 0;
    bool clickByMouse = false;
    bool watchOwnKeys = false;
    int ownKeyDepth = 0; // a key event is being handled by the control itself

private:
    std::map<Event, EventHandler> handlers;
    bool watching = false;
};

void ConnectChange(ControlHandlers* h, QWidget* control)
{
    // Most signals raise directly, so code that changes these values needs a Quiet. Editable
    // combos and date-time edits raise only during user input instead.
    const auto raise = [h] { h->Raise(Event::Change); };
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QObject::connect(edit, &QLineEdit::textChanged, h, raise);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        QObject::connect(memo, &QPlainTextEdit::textChanged, h, raise);
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        QObject::connect(rich, &QTextEdit::textChanged, h, raise);
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        QObject::connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), h, raise);
    } else if (auto* real = qobject_cast<QDoubleSpinBox*>(control)) {
        QObject::connect(real, QOverload<double>::of(&QDoubleSpinBox::valueChanged), h, raise);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        QObject::connect(slider, &QAbstractSlider::valueChanged, h, raise);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (combo->isEditable()) {
            QObject::connect(combo, &QComboBox::editTextChanged, h,
                             [h, combo] { h->RaiseForUser(Event::Change, combo); });
        } else {
            // A non-editable combo uses activated, which Qt emits for a user's choice and not for
            // setCurrentIndex.
            QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), h, raise);
        }
    } else if (auto* picker = qobject_cast<QDateTimeEdit*>(control)) {
        QObject::connect(picker, &QDateTimeEdit::dateTimeChanged, h,
                         [h, picker] { h->RaiseForUser(Event::Change, picker); });
    } else if (auto* pages = qobject_cast<QTabWidget*>(control)) {
        // A click on the tabs, or a key the pages handle themselves (Ctrl+Tab).
        QObject::connect(pages, &QTabWidget::currentChanged, h, [h, pages] {
            if (Application::IsUserInputFor(pages->tabBar()) || h->ownKeyDepth > 0)
                h->Raise(Event::Change);
        });
        // Routes key presses reaching the tab widget through the filter, which raises ownKeyDepth
        // for the check above.
        h->watchOwnKeys = true;
        h->WatchEvents();
    }
}

void ConnectClick(ControlHandlers* h, QWidget* control)
{
    // QCheckBox and QRadioButton are tested before QAbstractButton, from which both derive, so
    // they get their own signals.
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // toggled also fires for setChecked, so code that changes the state needs a Quiet.
        QObject::connect(box, &QCheckBox::toggled, h, [h] { h->Raise(Event::Click); });
    } else if (auto* radio = qobject_cast<QRadioButton*>(control)) {
        // Only the button that became checked raises, so switching within a group gives one click,
        // not two.
        QObject::connect(radio, &QRadioButton::toggled, h, [h](bool checked) {
            if (checked)
                h->Raise(Event::Click);
        });
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QObject::connect(button, &QAbstractButton::clicked, h, [h] { h->Raise(Event::Click); });
    } else if (auto* list = qobject_cast<QListWidget*>(control)) {
        QObject::connect(list, &QListWidget::itemSelectionChanged, h,
                         [h, list] { h->RaiseForUser(Event::Click, list); });
    } else {
        // Controls with no click signal get their clicks from the mouse filter.
        h->clickByMouse = true;
        h->WatchEvents();
    }
}

bool Call(QWidget* control, Event event, QObject* sender)
{
    // Without a ControlHandlers nothing runs and false is returned; none is created.
    const ControlHandlers* handlers = control ? ControlHandlers::Of(control) : nullptr;
    return handlers && handlers->Call(event, sender);
}

} // namespace

void ControlEvents::SetOnChange(QWidget* control, EventHandler handler)
{
    auto* h = ControlHandlers::Ensure(control);
    if (h->Set(Event::Change, std::move(handler)))
        ConnectChange(h, control);
}

void ControlEvents::SetOnClick(QWidget* control, EventHandler handler)
{
    auto* h = ControlHandlers::Ensure(control);
    if (h->Set(Event::Click, std::move(handler)))
        ConnectClick(h, control);
}

void ControlEvents::SetOnClickCheck(QWidget* list, EventHandler handler)
{
    auto* h = ControlHandlers::Ensure(list);
    if (h->Set(Event::ClickCheck, std::move(handler))) {
        // For any control other than a QListWidget, the handler is stored but no signal is
        // connected to raise it.
        if (auto* checkList = qobject_cast<QListWidget*>(list)) {
            QObject::connect(checkList, &QListWidget::itemChanged, h,
                             [h, checkList] { h->RaiseForUser(Event::ClickCheck, checkList); });
        }
    }
}

void ControlEvents::SetOnExit(QWidget* control, EventHandler handler)
{
    auto* h = ControlHandlers::Ensure(control);
    h->Set(Event::Exit, std::move(handler));
    // WatchEvents installs the filter only once, however often SetOnExit is called.
    h->WatchEvents();
}

bool ControlEvents::CallOnChange(QWidget* control, QObject* sender)
{
    return Call(control, Event::Change, sender);
}

bool ControlEvents::CallOnClick(QWidget* control, QObject* sender)
{
    return Call(control, Event::Click, sender);
}

bool ControlEvents::CallOnExit(QWidget* control, QObject* sender)
{
    return Call(control, Event::Exit, sender);
}

ControlEvents::Quiet::Quiet(QWidget* control) : control(control)
{
    // Ensure means a Quiet on a control without handlers still creates the child, so handlers set
    // later in its lifetime start quiet too.
    if (control)
        ++ControlHandlers::Ensure(control)->quietDepth;
}

ControlEvents::Quiet::~Quiet()
{
    // Finds the same child the constructor ensured, so the depth returns to its earlier value.
    if (ControlHandlers* h = control ? ControlHandlers::Of(control) : nullptr)
        --h->quietDepth;
}
