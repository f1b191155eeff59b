#pragma once

#include <QLineEdit>

// One coordinate's magnitude in degrees, minutes and seconds (mode 0),
// degrees and decimal minutes (1) or decimal degrees (2), edited through the
// mode's input mask. The hemisphere is kept outside. Leaving the field takes
// the typed value; whatever the text, leaving never complains.
class TGPSMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TGPSMaskEdit(QWidget* owner);

    void SetMode(int mode);
    // Stores the value and shows it in the current notation.
    void SetValue(double degrees);
    // The value the text reads as; the stored value stays.
    double GetValue() const;

private:
    void OnLeave();
    void FormatValue();

    int mode = 0;
    double value = 0;
};
