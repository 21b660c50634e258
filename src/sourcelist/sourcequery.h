#pragma once

#include "sourcerow.h"
#include "store/storeresult.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

// What the filter bar of the source list asks for.
struct SourceFilter
{
    enum class KeywordMode
    {
        Keyword,
        List
    };
    enum class Status
    {
        All,
        Downloaded,
        NotDownloaded
    };

    QStringList groupNames; // the checked group names, each whole; empty: every group
    KeywordMode keywordMode = KeywordMode::Keyword;
    QString keyword;          // untrimmed; matched in link or title
    QStringList keywordLines; // list mode: any line matched in the title
    Status status = Status::All;
};

struct SourceStatement
{
    QString text;
    QVariantList values; // bound in order
};

// The select statement of the rows the filter lets through (partition 0, groups by name).
[[nodiscard]] SourceStatement BuildSourceStatement(const SourceFilter &filter);

// Reads the rows the filter lets through a step at a time, so that a long list can be read
// between turns of the event loop. The rows are counted when the reader is made.
class SourceReader
{
public:
    SourceReader(QSqlDatabase db, const SourceFilter &filter);

    // Reads up to `maxRows` more rows; false once every row is read or the read failed.
    bool readStep(int maxRows);
    bool atEnd() const { return m_atEnd; }
    // The rows the filter selects, as counted at the start; at least the rows read.
    int count() const { return qMax(m_count, int(m_rows.size())); }
    const QList<SourceRow> &rows() const { return m_rows; }
    QList<SourceRow> takeRows() { return std::move(m_rows); }
    const QString &errorText() const { return m_errorText; }

private:
    QSqlQuery m_query;
    QList<SourceRow> m_rows;
    int m_count = 0;
    bool m_atEnd = false;
    QString m_errorText;
};

struct SourceLoad
{
    QList<SourceRow> rows;
    QString errorText;
};

// Reads all the filtered rows at once.
[[nodiscard]] SourceLoad LoadSourceRows(QSqlDatabase db, const SourceFilter &filter);

// The number of rows of partition 0, whatever the filter; -1 when the count fails.
[[nodiscard]] StoreResult<int> CountSourceRows(QSqlDatabase db);

// " 共 " + total + " 项  ,  当前显示" + shown + " 项".
[[nodiscard]] QString TotalsText(int total, int shown);

// The price as the list shows it: two decimals.
[[nodiscard]] QString PriceText(double price);
