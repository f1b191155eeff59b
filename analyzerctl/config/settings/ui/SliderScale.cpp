/*
 * Keeps scale labels lined up under the places a slider's handle takes for given values. The
 * constructor filters events on both the slider and the strip, so any resize, move or show of
 * either re-runs PlaceAll. PlaceAll asks the slider's style where the handle would sit for each
 * marked value and centres that label there. Mark adds a label or changes its value, then places
 * every label at once.
 */
#include "SliderScale.h"

#include <QEvent>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

SliderScale::SliderScale(QSlider* slider, QWidget* strip) : QObject(strip), slider(slider), strip(strip)
{
    slider->installEventFilter(this);
    strip->installEventFilter(this);
}

void SliderScale::Mark(QLabel* label, int value)
{
    // A label that is already marked gets its value replaced, so each label appears in marks once.
    const auto found =
        std::find_if(marks.begin(), marks.end(), [label](const auto& mark) { return mark.first == label; });
    if (found == marks.end())
        marks.emplace_back(label, value);
    else
        found->second = value;
    PlaceAll();
}

bool SliderScale::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show)
        PlaceAll();
    return QObject::eventFilter(watched, event);
}

void SliderScale::PlaceAll()
{
    int height = 0;
    for (const auto& [label, value] : marks) {
        const QSize size = label->sizeHint();
        height = std::max(height, size.height());
        const int rightmost = std::max(0, strip->width() - size.width());
        // Labels are clamped inside the strip: with strip width 300, label width 40 and handle
        // centre 10, the left edge becomes 0 rather than -10.
        const int left = std::clamp(HandleCentre(value) - size.width() / 2, 0, rightmost);
        label->setGeometry(left, 0, size.width(), size.height());
    }
    // The strip grows to the tallest label so that no label is clipped.
    strip->setMinimumHeight(height);
}

int SliderScale::HandleCentre(int value) const
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = value;
    option.sliderValue = value;
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    // This follows the slider's own rule that inverted appearance and right-to-left layout cancel
    // each other out.
    option.upsideDown = slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    // The point is mapped through the shared top-level window, which works whatever the slider's
    // and the strip's parents are.
    return strip->mapFrom(slider->window(), slider->mapTo(slider->window(), handle.center())).x();
}
