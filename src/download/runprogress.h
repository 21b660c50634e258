#pragma once

#include "runreport.h"

#include <QtGlobal>

// How far a download run is: rows done out of rows to do, the time it has taken and an
// estimate of the time left from the mean time of the rows the relay was asked for so far.
// Times are milliseconds since the run started, from the caller's clock.
struct RunProgress
{
    int done = 0;            // rows done, whatever became of them
    int total = 0;           // rows to do; never less than done
    qint64 elapsedMs = 0;    // since the run started
    qint64 remainingMs = -1; // the estimate of the time left; -1 while no row has been asked for
};

// Keeps the times of a run's rows and gives its progress at any moment. A row left out as
// already in the package takes next to no time: it is done, but its time is no row's, so a
// chain of them leaves the mean of the rows that are downloaded as it was.
class RunProgressClock
{
public:
    // A run of `total` rows starts.
    void start(int total)
    {
        m_total = total;
        m_done = 0;
        m_asked = 0;
        m_askedMs = 0;
        m_lastDoneMs = 0;
    }
    // Rows checked during the run are taken up too.
    void setTotal(int total) { m_total = total; }
    // A row the relay was asked for is done (written or failed) at `nowMs`: it took the time
    // since the row before it was done.
    void rowDone(qint64 nowMs);
    // A row is left out at `nowMs`, the package holding its item.
    void rowSkipped(qint64 nowMs);
    // The rows of `counts` that are new since the last call are done at `nowMs`: the skipped
    // ones as rowSkipped, the others as rowDone.
    void rowsDone(qint64 nowMs, const RunCounts &counts);

    [[nodiscard]] int done() const { return m_done; }
    // The progress at `nowMs`: the rows still to do take the mean time of a row asked for
    // each, less what the row under way has taken already (at most one mean).
    [[nodiscard]] RunProgress at(qint64 nowMs) const;

private:
    int m_total = 0;
    int m_done = 0;
    int m_skipped = 0;
    int m_asked = 0;      // rows done that the relay was asked for
    qint64 m_askedMs = 0; // the time they took together
    qint64 m_lastDoneMs = 0;
};
