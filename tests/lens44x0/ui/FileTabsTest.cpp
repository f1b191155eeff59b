// The file tabs on their own: the progress bar's sums, the summary's columns
// and cells, and the messages page.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTextEdit>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <fstream>
#include <ostream>

#include "FileLoadProgressWidget.h"
#include "debugbuf.h"
#include "FileWidget.h"
#include "LoadRecorder.h"
#include "PlotDialog.h"
#include "QDataSet.h"
#include "SummaryTableWidget.h"
#include "SummaryWidget.h"
#include "TestApplication.h"

namespace {

TEST(FileLoadProgress, FilesWeighBySize)
{
    TestApplication();
    FileLoadProgressWidget widget;
    auto* bar = widget.findChild<QProgressBar*>("bar");
    ASSERT_NE(bar, nullptr);
    // With no files nothing remains and progress counts as complete.
    EXPECT_EQ(bar->text(), "0 Files Remaining (100% Done)");

    // Each row reports one file's percent and size, with the bar text expected after it.
    const struct {
        const char* file;
        int percent;
        qint64 size;
        const char* text;
    } steps[] = {
        {"empty", 0, 0, "1 Files Remaining (100% Done)"},
        {"empty", 100, 0, "0 Files Remaining (100% Done)"},
        {"a", 100, 100, "0 Files Remaining (100% Done)"},
        {"b", 0, 300, "1 Files Remaining (25% Done)"},
        {"b", 50, 300, "1 Files Remaining (62% Done)"},
        {"b", 100, 300, "0 Files Remaining (100% Done)"},
        {"b", 0, 300, "1 Files Remaining (25% Done)"},
    };
    // With a (100 bytes) done and b (300) at 0%, 100 of 400 bytes are done, 25%; b at 50% adds
    // 150, so 250 of 400 is 62.5, shown as 62. An empty file counts as remaining below 100% but
    // adds no weight, and reporting b at 0 again makes it remaining once more.
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.file) + " " + std::to_string(step.percent));
        widget.OnProgress(step.file, step.percent, step.size);
        EXPECT_EQ(bar->text(), step.text);
    }
}

class FileTabs : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }

    // The recorder exists before any file is added so no Loaded event is missed; the wait ends
    // once there is one per file.
    void Load(const std::vector<GeneratedFile>& files)
    {
        LoadRecorder recorder(loader);
        for (const GeneratedFile& file : files)
            loader.AddFile(QString::fromStdString(file.path));
        ASSERT_TRUE(WaitUntil([&] {
            return recorder.Count(LoadRecorder::Event::Loaded) == static_cast<int>(files.size());
        }));
    }
    QStringList Headers() const
    {
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        return headers;
    }
    // Cells without an item are skipped, so a column shorter than the table gives only its own
    // names.
    QStringList Column(int column) const
    {
        QStringList cells;
        for (int r = 0; r < table->rowCount(); ++r) {
            if (const QTableWidgetItem* item = table->item(r, column))
                cells << item->text();
        }
        return cells;
    }

    // Members are built in declaration order: loader before tabs, which is given its address, then
    // the widgets looked up from tabs.
    TempFolder folder;
    QDataSet loader;
    FileWidget tabs{nullptr, &loader};
    SummaryWidget* summary = tabs.findChild<SummaryWidget*>("summary");
    SummaryTableWidget* table = summary->findChild<SummaryTableWidget*>("table");
    QTextEdit* messages = tabs.findChild<QTextEdit*>("messages");
};

TEST_F(FileTabs, TabsAndEmptySummary)
{
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabText(0), "Progress");
    EXPECT_EQ(tabs.tabText(1), "Variables");
    EXPECT_EQ(tabs.tabText(2), "Messages");
    EXPECT_TRUE(messages->isReadOnly());
    // With nothing loaded the only column is Variable.
    EXPECT_EQ(Headers(), QStringList{"Variable"});
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->toolTip(), "Double-click or Drag to plot");
}

TEST_F(FileTabs, ColumnPerInstrumentAndTagWithItsNamesInOrder)
{
    DataGenerator::Options options;
    options.instrument = "AB12-0002";
    options.statSection = true;
    // Only the file named second has a stats section, so its instrument gets a DATASTAT column as
    // well.
    const GeneratedFile second = Generate(options, folder.File("second.txt"));
    options.instrument = "AB12-0001";
    options.statSection = false;
    options.seconds = 30;
    const GeneratedFile first = Generate(options, folder.File("first.txt"));
    // An hour later, same instrument: the third file joins the first file's column.
    options.start += 3600;
    const GeneratedFile firstLater = Generate(options, folder.File("first-later.txt"));
    Load({second, first, firstLater});

    // One column per instrument and tag, sorted by that name rather than by load order.
    EXPECT_EQ(Headers(), (QStringList{"AB12-0001:DATA", "AB12-0002:DATA", "AB12-0002:DATASTAT"}));
    const auto sortedNames = [](const std::vector<std::string>& names) {
        QStringList list;
        for (const std::string& name : names)
            list << QString::fromStdString(name);
        list.sort();
        return list;
    };
    EXPECT_EQ(Column(0), sortedNames(first.names.at("DATA0"))) << "two files of one instrument: each name once";
    EXPECT_EQ(Column(1), sortedNames(second.names.at("DATA0")));
    EXPECT_EQ(Column(2), sortedNames(second.names.at("DATASTAT0")));
    // The table is as tall as its longest column.
    EXPECT_EQ(table->rowCount(), std::max({Column(0).size(), Column(1).size(), Column(2).size()}));

    // Cells carry the whole key; names that hold ":" themselves stay whole.
    bool sawColonName = false;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem* item = table->item(r, 1);
        if (!item)
            continue;
        // Each cell stores instrument, tag and name as one key under UserRole, while its text
        // shows the name alone.
        EXPECT_EQ(item->data(Qt::UserRole).toString(), "AB12-0002:DATA:" + item->text());
        EXPECT_FALSE(item->flags() & Qt::ItemIsEditable);
        sawColonName = sawColonName || item->text().contains(':');
    }
    EXPECT_TRUE(sawColonName) << "the DIAG bit variables";

    QStringList plotted;
    QObject::connect(summary, &SummaryWidget::PlotRequested, [&](const QString& key) { plotted << key; });
    emit table->cellDoubleClicked(0, 0);
    // Whichever of columns 2 and 0 is shorter; the check below expects only the first double-click
    // to request a plot.
    const int shortest = Column(2).size() < Column(0).size() ? 2 : 0;
    emit table->cellDoubleClicked(table->rowCount() - 1, shortest);
    EXPECT_EQ(plotted, QStringList{"AB12-0001:DATA:" + Column(0).front()});
    // The double-click opened one plot of that variable over the summary.
    const QList<PlotDialog*> plots = summary->findChildren<PlotDialog*>();
    ASSERT_EQ(plots.size(), 1);
    const QwtPlotItemList curves =
        plots.front()->findChild<QwtPlot*>("plot")->itemList(QwtPlotItem::Rtti_PlotCurve);
    const auto curve = std::find_if(curves.begin(), curves.end(),
                                    [&](const QwtPlotItem* item) { return item->title().text() == plotted.front(); });
    ASSERT_NE(curve, curves.end());
    EXPECT_GT(static_cast<const QwtPlotCurve*>(*curve)->dataSize(), 0u);
    EXPECT_TRUE(plots.front()->isVisible());
    plots.front()->close();

    // Removing a file drops the columns no remaining file fills; with all three gone the table
    // returns to its empty form.
    loader.RemoveFile(QString::fromStdString(second.path));
    EXPECT_EQ(Headers(), QStringList{"AB12-0001:DATA"});
    loader.RemoveFile(QString::fromStdString(first.path));
    loader.RemoveFile(QString::fromStdString(firstLater.path));
    EXPECT_EQ(Headers(), QStringList{"Variable"});
    EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(FileTabs, MessagesArePlainParagraphsInOrder)
{
    // A loader message is shown as the path, a colon, then the text.
    emit loader.Message("/data/a.txt", "Checksum errors: 2");
    // HTML goes in as literal text, not markup.
    tabs.OnMessage("<b>not bold</b> & <a href=\"x\">no link</a>");
    emit loader.Message("/data/<i>b</i>.txt", "ERROR: bad line");
    EXPECT_EQ(messages->toPlainText(),
              "/data/a.txt: Checksum errors: 2\n"
              "<b>not bold</b> & <a href=\"x\">no link</a>\n"
              "/data/<i>b</i>.txt: ERROR: bad line");
    // One paragraph per message.
    EXPECT_EQ(messages->document()->blockCount(), 3);
}

// The message handler is a plain function pointer with no context, so it records into this global.
std::vector<std::pair<std::string, std::string>> logged;

void Capture(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    // category may be null; an empty string then takes its place.
    logged.emplace_back(context.category ? context.category : "", text.toStdString());
}

TEST(ErrorStreamLines, CutAtLineFeedsIntoTheDebugLogAsText)
{
    debugbuf buffer;
    std::ostream stream(&buffer);
    logged.clear();
    // The previous handler is put back right after the flush, so only the stream's output is
    // captured.
    const QtMessageHandler previous = qInstallMessageHandler(Capture);
    // Printf-style sequences pass through as text; each line feed ends one message, so the empty
    // line gives an empty message and text after the last line feed is not logged even after
    // flush.
    stream << "50% done %s %n\n\nno line feed yet";
    stream.flush();
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 2u);
    // "default" is the category name Qt gives messages logged without a category.
    EXPECT_EQ(logged[0], std::make_pair(std::string("default"), std::string("50% done %s %n")));
    EXPECT_EQ(logged[1].second, "");
}

}  // namespace
