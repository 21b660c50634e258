/*
 * Builds the texts a run shows: row remarks stamped with RemarkTime, the end summary from
 * RunCounts, and the end question that joins the summary, the notice on unreadable package ids and
 * the fixed question, with CR LF between lines.
 */
#include "runreport.h"

namespace {

// Line breaks would split the remark's cell in the list and in the store.
QString WithoutLineBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

} // namespace

QString RemarkTime(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyyy:MM:dd hh:mm:ss"));
}

QString FailedRemark(const QDateTime &now, const QString &reason)
{
    return QStringLiteral("失败-") + RemarkTime(now) + QLatin1Char(' ') + WithoutLineBreaks(reason);
}

QString DoneRemark(const QDateTime &now, int picturesFailed)
{
    QString remark = QStringLiteral("完成-") + RemarkTime(now);
    // With no failed picture there is no parenthesis, only 完成- and the time.
    if (picturesFailed > 0)
        remark += QStringLiteral(" (图片失败 %1)").arg(picturesFailed);
    return remark;
}

QString AlreadyPackagedRemark(const QDateTime &now)
{
    return QStringLiteral("完成-") + RemarkTime(now) + QStringLiteral(" (已在数据包中)");
}

QString RunSummary(const RunCounts &counts)
{
    // Only rows the relay was asked for count as downloaded: written 2, failed 0 and skipped 3
    // gives 2.
    QString summary = QStringLiteral("本次共下载 %1 个宝贝").arg(counts.written + counts.failed);
    // Skipped rows alone also bring the full breakdown, so 成功 2 个, 失败 0 个 comes before the skipped
    // count.
    if (counts.anythingFailed() || counts.skipped > 0) {
        summary += QStringLiteral(": 成功 %1 个, 失败 %2 个, 图片失败 %3 张")
                       .arg(counts.written)
                       .arg(counts.failed)
                       .arg(counts.picturesFailed);
    }
    if (counts.skipped > 0)
        summary += QStringLiteral(", 跳过已在数据包中的 %1 个").arg(counts.skipped);
    return summary + QLatin1Char('.');
}

QString RunEndQuestion()
{
    return QStringLiteral("完成下载并生成淘宝助理数据包.现在是否要打开文件位置?");
}

QString PackageIdsNotice(const QString &reason)
{
    return QStringLiteral("数据包中的宝贝ID无法读取,本次没有跳过已在数据包中的宝贝: ") + reason;
}

QString RunEndQuestion(const RunCounts &counts)
{
    QString text = RunSummary(counts) + QStringLiteral("\r\n");
    if (!counts.packageIdsError.isEmpty())
        text += PackageIdsNotice(counts.packageIdsError) + QStringLiteral("\r\n");
    return text + RunEndQuestion();
}
