#pragma once

#include <QtGlobal>

// How far a download run is: rows done out of rows to do, the time it has taken and an
// estimate of the time left from the mean time of the rows done so far. Times are
// milliseconds since the run started, from the caller's clock.
struct RunProgress
{
    int done = 0;            // rows done, whatever became of them
    int total = 0;           // rows to do; never less than done
    qint64 elapsedMs = 0;    // since the run started
    qint64 remainingMs = -1; // the estimate of the time left; -1 while no row is done
};

// Keeps the times of a run's rows and gives its progress at any moment.
class RunProgressClock
{
public:
    // A run of `total` rows starts.
    void start(int total)
    {
        m_total = total;
        m_done = 0;
        m_lastDoneMs = 0;
    }
    // Rows checked during the run are taken up too.
    void setTotal(int total) { m_total = total; }
    // A row is done (written, failed or left out) at `nowMs`.
    void rowDone(qint64 nowMs)
    {
        ++m_done;
        m_lastDoneMs = qMax<qint64>(0, nowMs);
    }

    [[nodiscard]] int done() const { return m_done; }
    // The progress at `nowMs`: the rows still to do take the mean row time each, less what the
    // row under way has taken already (at most one mean).
    [[nodiscard]] RunProgress at(qint64 nowMs) const;

private:
    int m_total = 0;
    int m_done = 0;
    qint64 m_lastDoneMs = 0;
};
