#include <gtest/gtest.h>

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "EventCounter.h"
#include "EventPump.h"
#include "SingleItemView.h"
#include "TestApplication.h"
#include "xnode.h"

namespace {

TEST(SingleItemView, NewValuesNeverLayTheWindowOutAgain)
{
    TestApplication();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new QFrame;
    auto* panelLayout = new QVBoxLayout(panel);
    auto* value = new QLabel(QStringLiteral("------.--"));
    auto* name = new QLabel(QStringLiteral("--"));
    QFont big = value->font();
    big.setPointSize(24);
    value->setFont(big);
    panelLayout->addWidget(value);
    panelLayout->addWidget(name);
    layout->addWidget(panel);
    SingleItemView view(value, name);
    window.show();
    PumpFor(50);

    EventCounter requests(QEvent::LayoutRequest);
    window.installEventFilter(&requests);
    panel->installEventFilter(&requests);
    xnode node("CO2D", nullptr);
    const QSize size = value->size();
    for (const char* text : {"1", "400.125", "-12345.5", "7", "-123456.789"}) {
        node.SetValueSilently(text);
        view.NodeChanged(&node);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(value->size(), size) << text;
    }
    EXPECT_EQ(value->text(), QStringLiteral("-123457"));
    EXPECT_EQ(requests.count, 0);
    EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(QStringLiteral("-123457")));
}

} // namespace
