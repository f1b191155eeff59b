#pragma once

#include "WholeFile.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <string>
#include <utility>

// Saves bytes as the whole file path on Qt's thread pool, so that a slow
// disk's syncs hold up no window. done(outcome) runs afterwards on the
// interface thread, unless context has gone by then. The application waits
// for the pool's work before it ends.
inline void SaveWholeFileAside(QObject* context, std::string path, std::string bytes,
                               std::function<void(const WholeFile::Outcome& outcome)> done)
{
    QObject* const application = QCoreApplication::instance();
    QThreadPool::globalInstance()->start(
        [application, context = QPointer<QObject>(context), path = std::move(path), bytes = std::move(bytes),
         done = std::move(done)] {
            const WholeFile::Outcome outcome = WholeFile::Save(path, bytes);
            QMetaObject::invokeMethod(
                application,
                [context, done, outcome] {
                    if (context)
                        done(outcome);
                },
                Qt::QueuedConnection);
        });
}
