/*
 * Drives one USB logging panel's three labels and Start, Stop and Eject buttons. ShowReport reads
 * State, Size and Free from a USB report node and fills the labels. It then enables whichever
 * buttons UsbButtonStates allows for that state. Eject asks for confirmation before it sends the
 * eject command. The linked flag gates every button, so an unlinked panel keeps all three disabled
 * whatever a report says.
 */
#include "UsbPanelControls.h"

#include "MainServices.h"
#include "MessageService.h"
#include "NumberFormat.h"
#include "TextFormat.h"
#include "xmlError.h"
#include "xnode.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

double ChildNumber(xnode* usb, const char* name)
{
    xnode* child = usb->FindChild(name);
    // A missing child reads as 0; a value that fails to read is left to the caller's xmlError
    // handler.
    return child ? child->GetDouble() : 0.0;
}

} // namespace

UsbPanelControls::UsbPanelControls(QLabel* status, QLabel* size, QLabel* free, QAbstractButton* start,
                                   QAbstractButton* stop, QAbstractButton* eject, bool linked)
    : status(status), size(size), free(free), start(start), stop(stop), eject(eject), linked(linked)
{
    // When unlinked, EnableButtons disables all three at once. A linked panel waits for its first
    // report before any button changes.
    if (!linked)
        EnableButtons({});
}

bool UsbPanelControls::ShowReport(xnode* usb, Report& report)
{
    double sizeBytes = 0;
    try {
        xnode* state = usb->FindChild("State");
        report.state = state ? state->GetInt() : 0;
        sizeBytes = ChildNumber(usb, "Size");
        report.free = ChildNumber(usb, "Free");
    } catch (const xmlError&) {
        return false;
    }
    const UsbButtons buttons = UsbButtonStates(report.state);
    size->setText(QString::fromStdString(FormatByteCount(float(sizeBytes), "")));
    free->setText(QString::fromStdString(FormatByteCount(float(report.free), "")));
    status->setText(QString::fromStdString(UsbStateText(unsigned(report.state))));
    EnableButtons(buttons);
    return true;
}

void UsbPanelControls::EnableButtons(const UsbButtons& buttons)
{
    start->setEnabled(linked && buttons.start);
    stop->setEnabled(linked && buttons.stop);
    eject->setEnabled(linked && buttons.eject);
}

void UsbPanelControls::Eject(MainServices* main)
{
    if (AskYesNo("Are you sure you want to eject the USB device?", "Continue"))
        main->SendCommand("(Command eject_usb)", false);
}
