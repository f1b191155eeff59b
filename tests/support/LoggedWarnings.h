/*
 * Captures Qt warning texts in one process-wide list while an object lives: the constructor swaps
 * in Record as Qt's message handler and empties the list, and the destructor puts the saved
 * handler back.
 */
#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <string>
#include <vector>

// Records the Qt warnings logged while it lives, in place of printing them.
class LoggedWarnings {
public:
    LoggedWarnings() : previous(qInstallMessageHandler(Record)) { All().clear(); }
    ~LoggedWarnings() { qInstallMessageHandler(previous); }
    LoggedWarnings(const LoggedWarnings&) = delete;
    LoggedWarnings& operator=(const LoggedWarnings&) = delete;

    const std::vector<std::string>& Texts() const { return All(); }
    // Whether a warning holds part.
    bool Any(const std::string& part) const
    {
        return std::any_of(All().begin(), All().end(),
                           [&](const std::string& text) { return text.find(part) != std::string::npos; });
    }
    void Clear() { All().clear(); }

private:
    static std::vector<std::string>& All()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    static void Record(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Messages of other types are neither stored nor passed on to the previous handler, so
        // they go unseen while this handler is installed.
        if (type == QtWarningMsg)
            All().push_back(text.toStdString());
    }

    QtMessageHandler previous;
};
