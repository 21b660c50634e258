#include "downloadrun.h"

#include "support/textroutines.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

QString RunCaption(int number, int count)
{
    return QStringLiteral("正在处理中...(%1/%2)").arg(number).arg(count);
}

QString ItemAnswerFault(const QString &response, const QString &requestedId)
{
    const QString notAnItem = QStringLiteral("服务器的应答中没有完整的宝贝数据");
    if (requestedId.isEmpty())
        return notAnItem;
    // The answer's element must hold the item element and nothing else: text around them
    // (a page with the tags in a script string) is no item answer.
    static const QRegularExpression document(
        QStringLiteral("^\\x{FEFF}?\\s*(?:<\\?xml[^>]*\\?>\\s*)?"
                       "<([A-Za-z][\\w.-]*_response)(?:\\s[^<>]*)?>\\s*<item>(.*)</item>\\s*"
                       "</\\1>(?:\\s*<!--(?:(?!-->).)*-->)*\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = document.match(response);
    if (!match.hasMatch() || match.captured(1) == QLatin1String("error_response"))
        return notAnItem;
    // The first num_iid of the answer is the one the extraction reads: it must be the item's.
    const qsizetype id = response.indexOf(QStringLiteral("<num_iid>"));
    if (id < match.capturedStart(2) || id >= match.capturedEnd(2))
        return notAnItem;
    const QString answered =
        TextBetween(response, QStringLiteral("<num_iid>"), QStringLiteral("</num_iid>"));
    if (answered.isEmpty())
        return notAnItem;
    if (answered != requestedId)
        return QStringLiteral("服务器应答的宝贝ID(%1)不是所请求的宝贝ID(%2)")
            .arg(answered, requestedId);
    return {};
}

ProgressStep ApplyProgressReport(DownloadRunState &run, const QString &report)
{
    const QStringList parts = SplitText(report, QStringLiteral(":"));
    ProgressStep step;
    if (parts.size() <= 2)
        return step;
    step.valid = true;
    const QString kind = parts.at(0);
    const QString done = parts.at(1);
    const QString total = parts.at(2);
    const QString progress = QLatin1Char('(') + done + QLatin1Char('/') + total + QLatin1Char(')');
    if (done == total) {
        step.workerDone = true;
        ++run.DoneSignals;
    }
    if (kind == QLatin1String("1"))
        run.ItemPicProgress = QStringLiteral("属性图片1") + progress;
    else if (kind == QLatin1String("2"))
        run.PropPicProgress = QStringLiteral("属性图片2") + progress;
    else if (kind == QLatin1String("3"))
        run.DescPicProgress = QStringLiteral("描述图片") + progress;
    step.all = run.ItemPicProgress + QLatin1Char(' ') + run.PropPicProgress + QLatin1Char(' ') +
               run.DescPicProgress;
    return step;
}

QString DownloadedRemark(const QDateTime &now)
{
    return QStringLiteral("完成-") + now.toString(QStringLiteral("yyyy:MM:dd hh:mm:ss"));
}

QString MarkRowDownloaded(QSqlDatabase db, qint64 uniqid, const QString &remark)
{
    QSqlQuery query(db);
    // The remark is bound, never spliced into the statement. The check mark goes with the
    // mark: should the program end without saving its check marks, the row is not
    // downloaded a second time.
    if (!query.prepare(QStringLiteral("update TB_URL set IsDownload=1\n"
                                      ",remark=?,bcheck=0\n"
                                      "where uniqid=?")))
        return query.lastError().text();
    query.addBindValue(remark);
    query.addBindValue(uniqid);
    if (!query.exec())
        return query.lastError().text();
    return {};
}
