#pragma once

#include <QCoreApplication>

#include <utility>

// Runs action on the interface thread once it is back in its event loop;
// callable from any thread. False when there is no application to run it.
template <typename Action>
bool RunOnInterfaceThread(Action action)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
    return true;
}
