#pragma once

#include "EventLoopGap.h"
#include "StatusServerProcess.h"

#include <gtest/gtest.h>

#include <functional>

// Against status-server-sim under each of its faults (its replies 200 ms
// late), usePort points the client at the server, then tick runs three times
// from the event loop, each until the server has read the tick's two request
// lines; the loop never stops for as long as two seconds meanwhile.
inline void ExpectTicksKeepTheEventLoopTurning(const std::function<void(int port)>& usePort,
                                               const std::function<void()>& tick)
{
    for (const char* fault : {"none", "no-reply", "partial", "processing", "oversized", "close", "reset", "no-bar"}) {
        SCOPED_TRACE(fault);
        StatusServerProcess server({"--fault", fault, "--delay", "200"});
        usePort(server.Port());
        const EventLoopGap gap;
        for (size_t ticks = 1; ticks <= 3; ++ticks)
            ASSERT_TRUE(RunFromEventLoop(tick, [&] { return server.Lines().size() >= 2 * ticks; }));
        EXPECT_LT(gap.Longest(), 2000) << "only a blocking exchange stops the loop this long";
    }
}
