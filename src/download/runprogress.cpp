/*
 * Builds a run's progress from row times: rowDone adds each asked row's gap to their total,
 * rowSkipped only moves the clock, and at estimates the rest from their mean.
 */
#include "runprogress.h"

void RunProgressClock::rowDone(qint64 nowMs)
{
    // A clock that runs backwards is held at the last time, so no row adds negative time.
    nowMs = qMax(nowMs, m_lastDoneMs);
    ++m_done;
    ++m_asked;
    m_askedMs += nowMs - m_lastDoneMs;
    m_lastDoneMs = nowMs;
}

void RunProgressClock::rowSkipped(qint64 nowMs)
{
    ++m_done;
    ++m_skipped;
    m_lastDoneMs = qMax(nowMs, m_lastDoneMs);
}

void RunProgressClock::rowsDone(qint64 nowMs, const RunCounts &counts)
{
    while (m_skipped < counts.skipped)
        rowSkipped(nowMs);
    while (m_asked < counts.written + counts.failed)
        rowDone(nowMs);
}

RunProgress RunProgressClock::at(qint64 nowMs) const
{
    RunProgress progress;
    progress.done = m_done;
    progress.total = qMax(m_total, m_done);
    progress.elapsedMs = qMax(nowMs, m_lastDoneMs);
    const int left = progress.total - m_done;
    if (left == 0 && m_done > 0) {
        progress.remainingMs = 0;
        return progress;
    }
    if (m_asked == 0)
        return progress;
    const qint64 mean = m_askedMs / m_asked;
    const qint64 underWay = qMin(progress.elapsedMs - m_lastDoneMs, mean);
    // For example, 3 rows asked in 9000 ms, 2 left and 1000 ms into the next give 6000 − 1000 =
    // 5000 ms.
    progress.remainingMs = m_askedMs * left / m_asked - underWay;
    return progress;
}
