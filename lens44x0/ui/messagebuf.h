#pragma once

#include <QObject>
#include <QString>

#include "debugbuf.h"

// The error stream's buffer of the main frame: every finished line becomes a
// LineWritten signal carrying a copy of the line, so a line written on any
// thread reaches the user-interface thread intact.
class messagebuf : public QObject, public debugbuf {
    Q_OBJECT
public:
    void Message(const char* line) override;

signals:
    void LineWritten(const QString& line);
};
