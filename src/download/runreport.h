#pragma once

#include <QDateTime>
#include <QString>

// The texts a download run shows about its rows and at its end, and its counts. A run that
// goes on past a failed row counts what it did, marks each row with what became of it and
// stops only when the relay itself keeps failing.

// The local time as the rows' remarks show it: "yyyy:MM:dd hh:mm:ss".
[[nodiscard]] QString RemarkTime(const QDateTime &now);

// A row that failed: "失败-" + the time + a blank + the reason, its line breaks removed.
[[nodiscard]] QString FailedRemark(const QDateTime &now, const QString &reason);

// A written row: "完成-" + the time, and " (图片失败 N)" when N of its pictures failed.
[[nodiscard]] QString DoneRemark(const QDateTime &now, int picturesFailed);

// A row left out of an append because the package holds its item: "完成-" + the time +
// " (已在数据包中)".
[[nodiscard]] QString AlreadyPackagedRemark(const QDateTime &now);

// What a run did with its rows so far.
struct RunCounts
{
    int written = 0;        // rows whose line went into the package
    int failed = 0;         // rows that failed
    int picturesFailed = 0; // pictures of written rows that could not be fetched
    int skipped = 0;        // rows whose item the package held already
    // Why the ids of the package could not be read, so that no row was left out although the
    // seller asked for it; empty when they could, or were not wanted.
    QString packageIdsError;

    // Rows the run is done with, whatever became of them.
    [[nodiscard]] int rowsDone() const { return written + failed + skipped; }
    [[nodiscard]] bool anythingFailed() const { return failed > 0 || picturesFailed > 0; }
};

// The run's counts in one sentence. The rows downloaded are those the relay was asked for
// (written or failed): "本次共下载 120 个宝贝: 成功 117 个, 失败 3 个, 图片失败 5 张." when
// anything failed, "本次共下载 120 个宝贝." when nothing did. Rows left out as already in the
// package were not downloaded: they are named on their own, after the whole count ("本次共下载
// 2 个宝贝: 成功 2 个, 失败 0 个, 图片失败 0 张, 跳过已在数据包中的 3 个.").
[[nodiscard]] QString RunSummary(const RunCounts &counts);

// The line that says why no row was left out: "数据包中的宝贝ID无法读取,本次没有跳过已在数据包中的
// 宝贝: " and the reason.
[[nodiscard]] QString PackageIdsNotice(const QString &reason);

// The question at the end of a run, as designed.
[[nodiscard]] QString RunEndQuestion();

// The summary, a line break and the question at the end of a run; the PackageIdsNotice of the
// counts' packageIdsError, when there is one, on a line of its own before the question.
[[nodiscard]] QString RunEndQuestion(const RunCounts &counts);

// A relay that fails this many rows in a row is down, not the items: the run stops.
inline constexpr int RelayFailureLimit = 5;

// Counts the relay's failures in a row: a row the relay answered breaks the streak.
class RelayFailureStreak
{
public:
    // The relay failed a row; true when that makes RelayFailureLimit in a row.
    [[nodiscard]] bool failed()
    {
        ++m_count;
        return m_count >= RelayFailureLimit;
    }
    // The relay answered a row.
    void answered() { m_count = 0; }
    [[nodiscard]] int count() const { return m_count; }

private:
    int m_count = 0;
};
