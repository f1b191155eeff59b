#pragma once

#include <QApplication>

#include <string>

class QWidget;

// The application object of every program: numbers in the C locale, an
// exception that escapes an event handler shown in the exception box, and the
// record of which widgets are receiving the user's input right now (so a
// handler meant for the user's changes can tell them from changes by code).
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // A plain string the windows use as the program's title and as the caption
    // of the exception box.
    static std::string Title();
    static void SetTitle(const std::string& title);

    // Shows an exception's text in the exception box.
    static void ShowException(const std::string& text);

    // True while a mouse, key or wheel event is being delivered to the widget
    // or to a widget inside it (popups count as inside their owner).
    static bool IsUserInputFor(const QWidget* widget);
};
