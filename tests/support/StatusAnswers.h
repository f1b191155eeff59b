#pragma once

#include "EventPump.h"
#include "StatusServerClient.h"

#include <QObject>

// Runs tick, then turns the event loop until client has answered one of its
// requests (false when none came within ms).
template <typename Tick>
bool TickAnswered(StatusServerClient& client, Tick tick, int ms = 10000)
{
    int answers = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&client, &StatusServerClient::Answered, [&answers] { ++answers; });
    tick();
    const bool answered = PumpUntil([&answers] { return answers > 0; }, ms);
    QObject::disconnect(counting);
    return answered;
}
