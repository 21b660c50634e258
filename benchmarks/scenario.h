#pragma once

// What the scenario programs of the download run share: a clock and a wait on a condition.

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

using Clock = std::chrono::steady_clock;
inline const Clock::time_point Epoch = Clock::now();

// Milliseconds since the program started.
inline double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now() - Epoch).count();
}

// Runs the event loop until `done` holds, looking every 10 ms; false after `timeoutMs`.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    const double deadline = nowMs() + timeoutMs;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || nowMs() > deadline)
            loop.quit();
    });
    poll.start(10);
    if (!done())
        loop.exec();
    return done();
}
