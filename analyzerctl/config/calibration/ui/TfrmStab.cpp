/*
 * Stability panel that shows, for CO2 and H2O, the absolute slope of the raw absorptance and a
 * ready mark. At construction it registers a completion listener on the live tree's KV4410 Data
 * node. Each record pushes CO2Raw and H2ORaw into two slope buffers and requests ShowSlopes
 * through slopesShown. SetOutputRate resizes both buffers to twenty seconds of samples and clears
 * them, so the slopes start over after a rate change.
 */
#include "TfrmStab.h"

#include "MessageService.h"
#include "NumberFormat.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace {

// Draws a 16 by 16 mark on a transparent background: a green flag for ready, a red cross
// otherwise.
QPixmap ReadyPicture(bool ready)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (ready) {
        painter.setPen(QPen(Qt::darkGreen, 2));
        painter.drawLine(3, 1, 3, 15);
        painter.fillRect(4, 2, 10, 7, QColor(0, 170, 0));
    } else {
        painter.setPen(QPen(Qt::red, 3));
        painter.drawLine(3, 3, 13, 13);
        painter.drawLine(13, 3, 3, 13);
    }
    return picture;
}

QLabel* AddLabel(QGridLayout* layout, QWidget* parent, const char* name, const QString& text, int row, int column)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    layout->addWidget(label, row, column);
    return label;
}

} // namespace

// `images` holds the not-ready picture at index 0 and the ready one at index 1, matching the index
// ShowSlopes passes.
TfrmStab::TfrmStab(QWidget* owner, xtree* liveTree)
    : QWidget(owner), dataInform([this](QWidget* form, xnode* node) { OnDataRecord(form, node); }, this),
      liveTree(liveTree), images{ReadyPicture(false), ReadyPicture(true)}, slopesShown(this, [this] { ShowSlopes(); })
{
    setObjectName("TfrmStab");
    setAutoFillBackground(false);
    auto* layout = new QGridLayout(this);
    imgCO2Ready = AddLabel(layout, this, "imgCO2Ready", "", 0, 0);
    AddLabel(layout, this, "lblCO2Caption", "dCO2 Absorbtance/dt:", 0, 1);
    lblDeltaCO2 = AddLabel(layout, this, "lblDeltaCO2", "----------", 0, 2);
    imgH2OReady = AddLabel(layout, this, "imgH2OReady", "", 1, 0);
    AddLabel(layout, this, "lblH2OCaption", "dH2O Absorbtance/dt:", 1, 1);
    lblDeltaH2O = AddLabel(layout, this, "lblDeltaH2O", "----------", 1, 2);
    QLabel* note = AddLabel(layout, this, "lblNote",
                            "*When the slope, for 20 seconds of data, is less than 1*10^-5 it is OK to perform a "
                            "calibration.  For best results, the output rate of the instrument should be set to 1Hz "
                            "or faster.",
                            2, 0);
    layout->addWidget(note, 2, 0, 1, 3);
    note->setWordWrap(true);
    // Never narrower than sixty characters, and always as tall as its lines
    // are there: the pages are laid out by minimum size, not by wrapping.
    const int noteWidth = 60 * note->fontMetrics().averageCharWidth();
    note->setMinimumSize(noteWidth, note->heightForWidth(noteWidth));
    imgCO2Ready->setFixedSize(16, 16);
    imgH2OReady->setFixedSize(16, 16);
    // An owner without a layout gets a margin-free grid so the panel fills it. An owner that
    // already has a layout is left to place the panel itself.
    if (owner && owner->layout() == nullptr) {
        auto* host = new QGridLayout(owner);
        host->setContentsMargins(0, 0, 0, 0);
        host->addWidget(this);
    }
    // A missing Data node is only reported in a box; the panel then receives no records.
    try {
        liveTree->Query("(KV4410(Data)")->AddCompletionListener(&dataInform);
    } catch (const xmlError& error) {
        MessageService::Show(error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error);
    }
}

void TfrmStab::SetOutputRate(int hz)
{
    for (SlopeBuffer* buffer : {&co2Buffer, &h2oBuffer}) {
        // For example, 10 Hz gives a 200-sample window.
        buffer->SetWindow(hz * 20);
        buffer->SetRate(static_cast<float>(hz));
        buffer->Clear();
    }
}

void TfrmStab::OnDataRecord(QWidget*, xnode*)
{
    try {
        co2Buffer.Push(liveTree->Query("(KV4410(Data(CO2Raw)")->GetDouble());
        h2oBuffer.Push(liveTree->Query("(KV4410(Data(H2ORaw)")->GetDouble());
    } catch (const std::exception&) {
        // A record without usable raw values leaves the panel as it was.
        return;
    }
    slopesShown.Request();
}

void TfrmStab::ShowSlopes()
{
    const float sCO2 = std::fabs(co2Buffer.Slope());
    const float sH2O = std::fabs(h2oBuffer.Slope());
    lblDeltaCO2->setText(QString::fromStdString(FloatToText(sCO2, 4, true)));
    lblDeltaH2O->setText(QString::fromStdString(FloatToText(sH2O, 4, true)));
    // Only co2Buffer's fullness gates both marks, so neither turns ready before a full window of
    // CO2 samples.
    const bool full = co2Buffer.IsFull();
    // The limits differ per gas. A slope of 0.00003 marks CO2 ready but leaves H2O not ready.
    ShowReadyImage(full && sCO2 < 0.00005f ? 1 : 0, imgCO2Ready);
    ShowReadyImage(full && sH2O < 0.00001f ? 1 : 0, imgH2OReady);
}

// `index` must be 0 or 1, the two entries of `images`.
void TfrmStab::ShowReadyImage(int index, QLabel* image)
{
    image->setPixmap(images[index]);
}
