#include "sourcequery.h"

#include "support/textroutines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <charconv>
#include <cmath>
#include <limits>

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
    // Whole cents, nearly every stored price, are written without the general formatter, which
    // takes a good part of a long list's load. A price within a millionth of a cent of whole
    // cents rounds to them, so the text is the same.
    if (!std::signbit(price) && price < 1e12) {
        const double cents = std::nearbyint(price * 100);
        if (std::abs(price * 100 - cents) < 1e-6) {
            const auto whole = qint64(cents);
            char text[24];
            char *end = std::to_chars(text, text + sizeof text - 3, whole / 100).ptr;
            *end++ = '.';
            *end++ = char('0' + whole % 100 / 10);
            *end++ = char('0' + whole % 10);
            return QString::fromLatin1(text, end - text);
        }
    }
    return QString::number(price, 'f', 2);
}

SourceReader::SourceReader(QSqlDatabase db, const SourceFilter &filter) : m_query(db)
{
    const SourceStatement statement = BuildSourceStatement(filter);
    const auto prepare = [&statement](QSqlQuery &query, const QString &text) {
        query.setForwardOnly(true);
        if (!query.prepare(text))
            return false;
        for (const QVariant &value : statement.values)
            query.addBindValue(value);
        return query.exec();
    };

    {
        QSqlQuery counter(db);
        if (!prepare(counter, QStringLiteral("select count(*) from (") + statement.text +
                                  QStringLiteral(")")) ||
            !counter.next()) {
            m_errorText = counter.lastError().text();
            m_atEnd = true;
            return;
        }
        m_count = counter.value(0).toInt();
    }
    if (!prepare(m_query, statement.text)) {
        m_errorText = m_query.lastError().text();
        m_atEnd = true;
        return;
    }
    m_rows.reserve(m_count);
}

bool SourceReader::readStep(int maxRows)
{
    for (int read = 0; !m_atEnd && read < maxRows; ++read) {
        if (!m_query.next()) {
            m_atEnd = true;
            if (m_query.lastError().isValid())
                m_errorText = m_query.lastError().text();
            // The statement ends here, not when the reader goes: the store is free of it.
            m_query.finish();
            break;
        }
        SourceRow row;
        row.uniqid = m_query.value(0).toLongLong();
        row.url = TrimBlanks(m_query.value(1).toString());
        row.title = TrimBlanks(m_query.value(2).toString());
        row.saleNum = TrimBlanks(m_query.value(3).toString());
        row.salePrice = PriceText(m_query.value(4).toDouble());
        row.status =
            m_query.value(5).toInt() != 0 ? SourceRow::Downloaded : SourceRow::NotDownloaded;
        row.checked = m_query.value(6).toInt() != 0;
        row.markStored = true;
        row.remark = TrimBlanks(m_query.value(7).toString());
        // The id the row was stored with: the link's text after "id=" is no id when the link
        // holds other parameters or was typed in capitals.
        row.numIid = TrimBlanks(m_query.value(8).toString());
        m_rows.append(std::move(row));
    }
    return !m_atEnd;
}

SourceLoad LoadSourceRows(QSqlDatabase db, const SourceFilter &filter)
{
    SourceReader reader(db, filter);
    while (reader.readStep(std::numeric_limits<int>::max())) {
    }
    return {reader.takeRows(), reader.errorText()};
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
