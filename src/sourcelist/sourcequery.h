#pragma once

#include "sourcerow.h"
#include "store/storeresult.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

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
SourceStatement BuildSourceStatement(const SourceFilter &filter);

struct SourceLoad
{
    QList<SourceRow> rows;
    bool cancelled = false;
    QString errorText;
};

// Reads the filtered rows. `progress` is called with the 1-based row number and the row count
// now and then (not for every row); it returns false to stop the load, keeping the rows read.
SourceLoad LoadSourceRows(QSqlDatabase db, const SourceFilter &filter,
                          const std::function<bool(int, int)> &progress = {});

// The number of rows of partition 0, whatever the filter; -1 when the count fails.
StoreResult<int> CountSourceRows(QSqlDatabase db);

// " 共 " + total + " 项  ,  当前显示" + shown + " 项".
QString TotalsText(int total, int shown);

// The price as the list shows it: two decimals.
QString PriceText(double price);
