#include "TGPSMaskEdit.h"

#include "ControlEvents.h"
#include "GpsCoordinate.h"

namespace {

// Optional digits (shown blank) and the literal degree sign, quotes, point
// and blanks; the text of FormatCoordinate fills every place.
const char* const Masks[] = {"000\xC2\xB0 00' 00.000\"; ", "000\xC2\xB0 00.000'; ", ""};

} // namespace

TGPSMaskEdit::TGPSMaskEdit(QWidget* owner) : QLineEdit(owner)
{
    SetMode(0);
    ControlEvents::SetOnExit(this, [this](QObject*) { OnLeave(); });
}

void TGPSMaskEdit::SetMode(int newMode)
{
    mode = newMode < 0 || newMode > 2 ? 0 : newMode;
    setInputMask(QString::fromUtf8(Masks[mode]));
    FormatValue();
}

void TGPSMaskEdit::SetValue(double degrees)
{
    value = degrees;
    FormatValue();
}

double TGPSMaskEdit::GetValue() const
{
    return ReadCoordinate(text().toStdString(), mode);
}

void TGPSMaskEdit::OnLeave()
{
    value = GetValue();
}

void TGPSMaskEdit::FormatValue()
{
    setText(QString::fromStdString(FormatCoordinate(value, mode)));
}
