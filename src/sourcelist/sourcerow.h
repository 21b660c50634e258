#pragma once

#include <QString>

// The columns of the source list, in the order the list shows them. The row, the model, the
// sort, the column widths, the copy and the export all name columns by these.
enum SourceColumn : int
{
    StatusColumn,    // "状态": the status, with the check mark and the status icon
    UrlColumn,       // "宝贝链接地址(URL)"
    TitleColumn,     // "宝贝名称"
    SaleNumColumn,   // "总销量"
    SalePriceColumn, // "页面价格"
    NumIidColumn,    // "numiid": the item id, for sorting; practically hidden
    RemarkColumn,    // untitled: the last download's status, or a run's progress
    SourceColumnCount
};

// One row of the source list: a stored item link as the list shows it.
struct SourceRow
{
    enum Status
    {
        NotDownloaded = 0,
        Downloaded = 1,
        Downloading = 2,
        Failed = 3 // the last run could not download it; the store holds it as not downloaded
    };

    Status status = NotDownloaded;
    bool checked = false;
    // The store holds `checked` as it is: the row was read with it, or it was saved since.
    bool markStored = false;
    QString url;
    QString title;
    QString saleNum;
    QString salePrice;
    QString numIid; // the stored item id (num_iid)
    QString remark; // the last download's status, or a run's progress
    qint64 uniqid = 0;

    // The status of a row as the store holds it: a row not downloaded whose remark a failed
    // run wrote ("失败-...") shows as failed until it is downloaded.
    [[nodiscard]] static Status storedStatus(bool downloaded, const QString &remark);
    // "已下载", "未下载", "下载中" or "下载失败".
    [[nodiscard]] static QString textOf(Status status);
    [[nodiscard]] QString statusText() const { return textOf(status); }
    // The text the row shows in `column`.
    [[nodiscard]] QString columnText(SourceColumn column) const;
};
