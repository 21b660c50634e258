/*
 * Formats the records of a run's log and appends them to the file beside the package. Each record
 * is one line: a timestamp, a TAB, the kind of record, then its values. Each value is flattened by
 * RunLogValue so it stays within its TAB-separated cell, and empty values at the end are dropped.
 * AppendRunLogRecord adds a record plus CR LF as UTF-8 and takes a failed write back off. Each
 * RunLog method builds one record and writes it, keeping only the first write error for
 * takeError().
 */
#include "runlog.h"

#include "support/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <utility>

namespace {

QString Stamp(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Empty values at the end are left off, so that a record ends with what it says.
QString Record(const QDateTime &now, const QString &what, QStringList values)
{
    // Only empties at the end go: a row with an empty title but a reason keeps the empty cell, so
    // the reason stays the third value; with no reason the record ends after the title.
    while (!values.isEmpty() && values.constLast().isEmpty())
        values.removeLast();
    // The kind text goes in as given; only the values pass through RunLogValue.
    QString record = Stamp(now) + QLatin1Char('\t') + what;
    for (const QString &value : std::as_const(values))
        record += QLatin1Char('\t') + RunLogValue(value);
    return record;
}

QString YesNo(bool on)
{
    return on ? QStringLiteral("是") : QStringLiteral("否");
}

QString WriteChoiceText(PackageWriteChoice choice)
{
    switch (choice) {
    case PackageWriteChoice::Create:
        return QStringLiteral("新建");
    case PackageWriteChoice::Append:
        return QStringLiteral("追加");
    case PackageWriteChoice::Overwrite:
        return QStringLiteral("覆盖");
    case PackageWriteChoice::NewFile:
        return QStringLiteral("新文件");
    }
    return {};
}

QString OutcomeText(RunRowOutcome outcome)
{
    switch (outcome) {
    case RunRowOutcome::Done:
        return QStringLiteral("完成");
    case RunRowOutcome::Failed:
        return QStringLiteral("失败");
    case RunRowOutcome::Skipped:
        return QStringLiteral("跳过");
    case RunRowOutcome::Gone:
        return QStringLiteral("已移除");
    }
    return {};
}

bool BreaksALine(char16_t c)
{
    // Every C0 control (TAB, CR and LF among them), DEL, NEL and the Unicode line and paragraph
    // separators would split a record or shift its cells.
    return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

QString RunLogPath(const QString &packageFile)
{
    return packageFile + QStringLiteral(".log");
}

QString RunLogValue(const QString &value)
{
    QString clean;
    // The result never has more characters than the input: each kept or replaced character adds
    // one, and a CR LF pair adds one for two.
    clean.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        if (!BreaksALine(c)) {
            clean.append(QChar(c));
            continue;
        }
        clean.append(QLatin1Char(' '));
        // A CR LF pair becomes a single blank: "a\r\nb" gives "a b", while a lone CR or LF, or LF
        // followed by CR, gives one blank per character.
        if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n')
            ++i;
    }
    return clean;
}

QString RunLogStartRecord(const QDateTime &now, const RunLogStart &start)
{
    return Record(
        now, QStringLiteral("开始下载"),
        {QStringLiteral("数据包: ") + QDir::toNativeSeparators(start.packageFile),
         QStringLiteral("宝贝: %1 个").arg(start.rowCount),
         QStringLiteral("写入: ") + WriteChoiceText(start.write),
         QStringLiteral("格式: ") +
             (start.version56 ? QStringLiteral("5.6版本") : QStringLiteral("5.5版本")),
         QStringLiteral("采用页面价格: ") + YesNo(start.pagePrice),
         QStringLiteral("宝贝描述中图片自动转成本地图片: ") + YesNo(start.descLocal),
         QStringLiteral("自动去除原宝贝描述超链接: ") + YesNo(start.clearLink),
         QStringLiteral("下载失败时继续下一个宝贝: ") + YesNo(start.continuePastFailure),
         QStringLiteral("追加时跳过已在数据包中的宝贝: ") + YesNo(start.skipPackagedItems)});
}

QString RunLogRowRecord(const QDateTime &now, const QString &itemId, const QString &title,
                        RunRowOutcome outcome, const QString &reason)
{
    return Record(now, OutcomeText(outcome), {itemId, title, reason});
}

QString RunLogPictureRecord(const QDateTime &now, const QString &itemId, const QString &address,
                            const QString &error)
{
    return Record(now, QStringLiteral("图片失败"), {itemId, address, error});
}

QString RunLogNoteRecord(const QDateTime &now, const QString &text)
{
    return Record(now, QStringLiteral("提示"), {text});
}

QString RunLogEndRecord(const QDateTime &now, const RunCounts &counts, const QString &message)
{
    return Record(now, QStringLiteral("结束"), {RunSummary(counts), message});
}

QString AppendRunLogRecord(const QString &logPath, const QString &record)
{
    // A pipe would hold the run at the first write, a device would swallow the log.
    if (const QFileInfo info(logPath); info.exists() && !info.isFile())
        return QLatin1Char('"') + QDir::toNativeSeparators(logPath) +
               QStringLiteral("\"不是一个普通文件");
    // Unbuffered: a failing write reports at once and nothing is left queued behind the cut.
    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();
    // In Append mode every write lands at the end, so this size is where the record begins and
    // what a failed write is cut back to.
    const qint64 sizeBefore = file.size();
    if (!WriteAllBytes(file, (record + QStringLiteral("\r\n")).toUtf8())) {
        const QString error = file.errorString();
        // A record cut short would run into the next one.
        if (!file.resize(sizeBefore))
            return error + QStringLiteral("; ") + file.errorString();
        return error;
    }
    return {};
}

void RunLog::start(const QDateTime &now, const RunLogStart &start)
{
    write(RunLogStartRecord(now, start));
}

void RunLog::row(const QDateTime &now, const QString &itemId, const QString &title,
                 RunRowOutcome outcome, const QString &reason)
{
    write(RunLogRowRecord(now, itemId, title, outcome, reason));
}

void RunLog::pictureFailed(const QDateTime &now, const QString &itemId, const QString &address,
                           const QString &error)
{
    write(RunLogPictureRecord(now, itemId, address, error));
}

void RunLog::note(const QDateTime &now, const QString &text)
{
    write(RunLogNoteRecord(now, text));
}

void RunLog::end(const QDateTime &now, const RunCounts &counts, const QString &message)
{
    write(RunLogEndRecord(now, counts, message));
}

void RunLog::write(const QString &record)
{
    const QString error = AppendRunLogRecord(m_path, record);
    // Only the first failure is kept, and none after takeError() has been called: later failures
    // go unreported, while each record still tries its own write.
    if (!error.isEmpty() && m_error.isEmpty() && !m_errorTaken)
        m_error = QStringLiteral("下载日志\"%1\"写入失败,错误:%2")
                      .arg(QDir::toNativeSeparators(m_path), error);
}

QString RunLog::takeError()
{
    if (m_error.isEmpty())
        return {};
    m_errorTaken = true;
    // Hands the text over and empties it, so it is reported once.
    return std::exchange(m_error, QString());
}
