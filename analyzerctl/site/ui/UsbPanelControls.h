#pragma once

#include "UsbLoggingState.h"

#include <QPointer>

class MainServices;
class QAbstractButton;
class QLabel;
class xnode;

// The status labels and the Start, Stop and Eject buttons that both USB
// logging panels show; the report and the eject question are the same for
// both. Without a link to the analyzer the three buttons stay greyed.
class UsbPanelControls {
public:
    UsbPanelControls(QLabel* status, QLabel* size, QLabel* free, QAbstractButton* start, QAbstractButton* stop,
                     QAbstractButton* eject, bool linked);

    struct Report {
        int state = 0;
        double free = 0;
    };
    // Shows a completed "(Info(USB" report; false, with nothing changed, when
    // a value does not read as a number.
    bool ShowReport(xnode* usb, Report& report);
    // Asks, then sends "(Command eject_usb)" on Yes.
    static void Eject(MainServices* main);

private:
    void EnableButtons(const UsbButtons& buttons);

    QPointer<QLabel> status;
    QPointer<QLabel> size;
    QPointer<QLabel> free;
    QPointer<QAbstractButton> start;
    QPointer<QAbstractButton> stop;
    QPointer<QAbstractButton> eject;
    bool linked;
};
