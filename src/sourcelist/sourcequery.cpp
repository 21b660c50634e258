#include "sourcequery.h"

#include "support/textroutines.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

SourceStatement BuildSourceStatement(const SourceFilter &filter)
{
    SourceStatement statement;
    QStringList lines;
    lines << QStringLiteral("select Uniqid,detail_url,title,SaleNum,SalePrice,IsDownload,bcheck,"
                            "remark,num_iid from TB_URL where uGroup in (");
    QString groups = QStringLiteral("select Uniqid from Tb_Groups where 1=1");
    // Whole names: the selector's text joins them with commas, which a name may hold.
    if (!filter.groupNames.isEmpty()) {
        QStringList marks;
        for (const QString &name : filter.groupNames) {
            marks << QStringLiteral("?");
            statement.values << name;
        }
        groups +=
            QStringLiteral(" and GroupName in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    lines << groups << QStringLiteral("and Tag=0)");

    if (filter.keywordMode == SourceFilter::KeywordMode::Keyword) {
        if (!filter.keyword.isEmpty()) {
            lines << QStringLiteral("and (detail_url like '%' || ? || '%'")
                  << QStringLiteral("or title like '%' || ? || '%')");
            statement.values << filter.keyword << filter.keyword;
        }
    } else if (!filter.keywordLines.isEmpty()) {
        // One parameter holds every line: a chain of "or" terms, one per line, overflows the
        // store's expression depth at about a thousand lines. The patterns are built once, so
        // each title is matched against ready patterns.
        QJsonArray patterns;
        for (const QString &line : filter.keywordLines) {
            if (!line.isEmpty())
                patterns.append(line);
        }
        lines.prepend(QStringLiteral("with SourceKeywords(pattern) as materialized ("
                                     "select '%' || value || '%' from json_each(?))"));
        statement.values.prepend(
            QString::fromUtf8(QJsonDocument(patterns).toJson(QJsonDocument::Compact)));
        lines << QStringLiteral(
            "and exists (select 1 from SourceKeywords where title like SourceKeywords.pattern)");
    }

    if (filter.status == SourceFilter::Status::Downloaded)
        lines << QStringLiteral("and isDownload=1");
    else if (filter.status == SourceFilter::Status::NotDownloaded)
        lines << QStringLiteral("and isDownload=0");
    statement.text = lines.join(QStringLiteral("\r\n"));
    return statement;
}

QString PriceText(double price)
{
    return QString::number(price, 'f', 2);
}

SourceLoad LoadSourceRows(QSqlDatabase db, const SourceFilter &filter,
                          const std::function<bool(int, int)> &progress)
{
    SourceLoad load;
    const SourceStatement statement = BuildSourceStatement(filter);

    const auto prepare = [&](QSqlQuery &query, const QString &text) {
        query.setForwardOnly(true);
        if (!query.prepare(text))
            return false;
        for (const QVariant &value : statement.values)
            query.addBindValue(value);
        return query.exec();
    };

    int count = 0;
    {
        QSqlQuery counter(db);
        if (!prepare(counter, QStringLiteral("select count(*) from (") + statement.text +
                                  QStringLiteral(")")) ||
            !counter.next()) {
            load.errorText = counter.lastError().text();
            return load;
        }
        count = counter.value(0).toInt();
    }

    QSqlQuery query(db);
    if (!prepare(query, statement.text)) {
        load.errorText = query.lastError().text();
        return load;
    }
    load.rows.reserve(count);
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int number = 0;
    while (query.next()) {
        ++number;
        // The caption and the event loop get a turn a few times a second, not for every row.
        if (progress && (number == 1 || sinceProgress.elapsed() >= 50)) {
            sinceProgress.restart();
            if (!progress(number, qMax(count, number))) {
                load.cancelled = true;
                break;
            }
        }
        SourceRow row;
        row.uniqid = query.value(0).toLongLong();
        row.url = TrimBlanks(query.value(1).toString());
        row.title = TrimBlanks(query.value(2).toString());
        row.saleNum = TrimBlanks(query.value(3).toString());
        row.salePrice = PriceText(query.value(4).toDouble());
        row.status = query.value(5).toInt() != 0 ? SourceRow::Downloaded : SourceRow::NotDownloaded;
        row.checked = query.value(6).toInt() != 0;
        row.remark = TrimBlanks(query.value(7).toString());
        // The id the row was stored with: the link's text after "id=" is no id when the link
        // holds other parameters or was typed in capitals.
        row.numIid = TrimBlanks(query.value(8).toString());
        load.rows.append(std::move(row));
    }
    if (!load.cancelled && query.lastError().isValid())
        load.errorText = query.lastError().text();
    return load;
}

StoreResult<int> CountSourceRows(QSqlDatabase db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select count(*) from tb_url\r\nwhere tag=0")) || !query.next())
        return {-1, query.lastError().text()};
    return {query.value(0).toInt(), {}};
}

QString TotalsText(int total, int shown)
{
    return QStringLiteral(" 共 %1 项  ,  当前显示%2 项").arg(total).arg(shown);
}
