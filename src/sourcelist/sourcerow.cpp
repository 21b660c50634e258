#include "sourcerow.h"

QString SourceRow::textOf(Status status)
{
    switch (status) {
    case Downloaded:
        return QStringLiteral("已下载");
    case Downloading:
        return QStringLiteral("下载中");
    case Failed:
        return QStringLiteral("下载失败");
    case NotDownloaded:
        break;
    }
    return QStringLiteral("未下载");
}

SourceRow::Status SourceRow::storedStatus(bool downloaded, const QString &remark)
{
    // The remark tells the last run's outcome: a row downloaded once whose next run failed
    // keeps its download in the store, and shows the failure.
    if (remark.startsWith(QStringLiteral("失败-")))
        return Failed;
    return downloaded ? Downloaded : NotDownloaded;
}

QString SourceRow::columnText(SourceColumn column) const
{
    switch (column) {
    case StatusColumn:
        return statusText();
    case UrlColumn:
        return url;
    case TitleColumn:
        return title;
    case SaleNumColumn:
        return saleNum;
    case SalePriceColumn:
        return salePrice;
    case NumIidColumn:
        return numIid;
    case RemarkColumn:
        return remark;
    case SourceColumnCount:
        break;
    }
    return {};
}
