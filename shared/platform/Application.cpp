/*
 * Wraps event delivery. For each mouse, key, wheel, shortcut or touch event sent to a widget,
 * notify pushes that widget's parent chain onto inputChains for exactly the time of delivery, and
 * IsUserInputFor searches those chains. Nested deliveries push further entries, so every input
 * event still in progress is represented. Exceptions from any handler are caught in notify and
 * shown through MessageService, captioned with the title from SetTitle or else the Qt application
 * name.
 */
#include "Application.h"

#include "MessageService.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <clocale>
#include <exception>
#include <vector>

namespace {

std::string applicationTitle;

// One entry per input event being delivered: its receiver and the receiver's
// owners up to the top. Only compared, never dereferenced.
std::vector<std::vector<const QObject*>> inputChains;

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

std::vector<const QObject*> OwnerChain(const QWidget* widget)
{
    std::vector<const QObject*> chain;
    for (; widget; widget = widget->parentWidget())
        chain.push_back(widget);
    return chain;
}

class InputScope {
public:
    InputScope(std::vector<std::vector<const QObject*>>& chains, const QWidget* receiver)
        : chains(chains)
    {
        // The receiver comes first, then each parentWidget up to the top-level window.
        chains.push_back(OwnerChain(receiver));
    }
    // Popping in the destructor removes the entry even when delivery throws, before the catch
    // blocks in notify run.
    ~InputScope() { chains.pop_back(); }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;

private:
    std::vector<std::vector<const QObject*>>& chains;
};

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // Numbers are formatted and parsed with '.' as the decimal separator, whatever the user's
    // locale.
    std::setlocale(LC_NUMERIC, "C");
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        if (receiver->isWidgetType() && IsUserInput(event->type())) {
            InputScope scope(inputChains, static_cast<QWidget*>(receiver));
            return QApplication::notify(receiver, event);
        }
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown exception.");
    }
    // Reached only after an exception, so the event counts as not handled.
    return false;
}

std::string Application::Title()
{
    return applicationTitle;
}

void Application::SetTitle(const std::string& title)
{
    applicationTitle = title;
}

void Application::ShowException(const std::string& text)
{
    const std::string caption =
        applicationTitle.empty() ? QCoreApplication::applicationName().toStdString() : applicationTitle;
    MessageService::Show(text, caption, MsgButtons::Ok, MsgIcon::Error);
}

bool Application::IsUserInputFor(const QWidget* widget)
{
    return std::any_of(inputChains.begin(), inputChains.end(), [widget](const auto& chain) {
        return std::find(chain.begin(), chain.end(), widget) != chain.end();
    });
}
