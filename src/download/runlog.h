#pragma once

#include "runreport.h"

#include <QDateTime>
#include <QString>

// The log of the download runs into one package, beside it: the package's name + ".log",
// UTF-8, one record a line (CR LF), appended run after run. A record is the local time
// "yyyy-MM-dd hh:mm:ss", a TAB, what happened, and its values, each after a TAB; line breaks
// and TABs inside a value become blanks, so a record never runs over two lines.
//
//   2026-12-14 20:01:02	开始下载	数据包: D:\a\b.csv	宝贝: 6 个	写入: 追加
//   ... 2026-12-14 20:01:05	完成	520012345678	纯棉短袖T恤 2026-12-14 20:01:09	图片失败
//   520012345679	http://img.example/1.jpg	Connection refused 2026-12-14 20:01:09 完成
//   520012345679	纯棉长袖T恤	图片失败 1 2026-12-14 20:01:12	失败	520012345680 短裤
//   下载失败.错误原因: ... 2026-12-14 20:01:13	跳过	520012345681	长裤	已在数据包中
//   2026-12-14 20:01:20	结束	本次共下载 3 个宝贝: 成功 2 个, 失败 1 个, 图片失败 1 张,
//   跳过已在数据包中的 1 个.

// How the run writes to its package.
enum class PackageWriteChoice
{
    Create,    // there was no package: a new one is made
    Append,    // 追加
    Overwrite, // 覆盖
    NewFile,   // 新文件
};

// A run's start and options as the log records them.
struct RunLogStart
{
    QString packageFile;
    int rowCount = 0; // checked rows at the start
    PackageWriteChoice write = PackageWriteChoice::Create;
    bool version56 = false;
    bool pagePrice = false;
    bool descLocal = true;
    bool clearLink = true;
    bool continuePastFailure = false;
    bool skipPackagedItems = true;
};

enum class RunRowOutcome
{
    Done,    // 完成: the line is in the package
    Failed,  // 失败
    Skipped, // 跳过: the package holds the item already
    Gone,    // 已移除: the seller took the row out of the list during the run
};

// The log beside `packageFile`.
[[nodiscard]] QString RunLogPath(const QString &packageFile);

// A value as it goes into a record: every line break (CR LF counts as one), TAB and other
// control character becomes a blank.
[[nodiscard]] QString RunLogValue(const QString &value);

// The records, without their line end.
[[nodiscard]] QString RunLogStartRecord(const QDateTime &now, const RunLogStart &start);
// `reason` may be empty: a done row without failed pictures has none.
[[nodiscard]] QString RunLogRowRecord(const QDateTime &now, const QString &itemId,
                                      const QString &title, RunRowOutcome outcome,
                                      const QString &reason);
[[nodiscard]] QString RunLogPictureRecord(const QDateTime &now, const QString &itemId,
                                          const QString &address, const QString &error);
// Something the seller should know about the run as a whole: "提示" and the text.
[[nodiscard]] QString RunLogNoteRecord(const QDateTime &now, const QString &text);
// `message`, when given, says how the run ended (stopped by the seller, the relay is down).
[[nodiscard]] QString RunLogEndRecord(const QDateTime &now, const RunCounts &counts,
                                      const QString &message = {});

// Appends `record` and a CR LF to the log `logPath`, made when missing. A write that fails
// leaves the log as it was and returns the error text; empty on success. Only a regular file
// is written.
[[nodiscard]] QString AppendRunLogRecord(const QString &logPath, const QString &record);

// The log of one run. Its writes never stop the run: a write that fails is kept as the log's
// error, for the caller to show once, and the next records are tried all the same.
class RunLog
{
public:
    explicit RunLog(const QString &packageFile) : m_path(RunLogPath(packageFile)) {}

    [[nodiscard]] const QString &path() const { return m_path; }

    void start(const QDateTime &now, const RunLogStart &start);
    void row(const QDateTime &now, const QString &itemId, const QString &title,
             RunRowOutcome outcome, const QString &reason = {});
    void pictureFailed(const QDateTime &now, const QString &itemId, const QString &address,
                       const QString &error);
    void note(const QDateTime &now, const QString &text);
    void end(const QDateTime &now, const RunCounts &counts, const QString &message = {});

    // The error of the first write that failed, the first time it is asked for: empty
    // afterwards, and while every write went well.
    [[nodiscard]] QString takeError();

private:
    void write(const QString &record);

    QString m_path;
    QString m_error;
    bool m_errorTaken = false;
};
