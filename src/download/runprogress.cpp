#include "runprogress.h"

RunProgress RunProgressClock::at(qint64 nowMs) const
{
    RunProgress progress;
    progress.done = m_done;
    progress.total = qMax(m_total, m_done);
    progress.elapsedMs = qMax(nowMs, m_lastDoneMs);
    if (m_done == 0)
        return progress;
    const int left = progress.total - m_done;
    if (left == 0) {
        progress.remainingMs = 0;
        return progress;
    }
    const qint64 mean = m_lastDoneMs / m_done;
    const qint64 underWay = qMin(progress.elapsedMs - m_lastDoneMs, mean);
    progress.remainingMs = m_lastDoneMs * left / m_done - underWay;
    return progress;
}
