#pragma once

#include <QObject>

#include <utility>
#include <vector>

class QLabel;
class QSlider;
class QWidget;

// Scale labels under a horizontal slider: each label sits in the strip below
// the slider, centred under the handle's place for its value, and follows
// the slider when it is laid out again.
class SliderScale : public QObject {
public:
    // The labels are the strip's children; the strip lies below the slider.
    SliderScale(QSlider* slider, QWidget* strip);

    // Puts label under value; call again when the label's text changes.
    void Mark(QLabel* label, int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceAll();
    // The handle's centre for value, in the strip's coordinates.
    int HandleCentre(int value) const;

    QSlider* slider;
    QWidget* strip;
    std::vector<std::pair<QLabel*, int>> marks;
};
