#pragma once

#include <QString>

// One row of the source list: a stored item link as the list shows it.
struct SourceRow
{
    enum Status
    {
        NotDownloaded = 0,
        Downloaded = 1,
        Downloading = 2
    };

    Status status = NotDownloaded;
    bool checked = false;
    QString url;
    QString title;
    QString saleNum;
    QString salePrice;
    QString numIid; // everything after the first "id=" of the link
    QString remark; // the last download's status, or a run's progress
    qint64 uniqid = 0;

    // "已下载", "未下载" or "下载中".
    QString statusText() const;
    // The text of list column `column`: 0 the status, then link, title, sales, price, id, remark.
    QString columnText(int column) const;
};

inline constexpr int SourceColumnCount = 7;
