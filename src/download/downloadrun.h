#pragma once

#include "store/storeresult.h"
#include "tthreaddownload.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The state of one download run, kept by the main window from the start to the last row, and
// the small steps of the run that are not drawing.
struct DownloadRunState
{
    bool Active = false;      // a run is under way (the progress panel shows it)
    qint64 CurrentUniqid = 0; // the store record of the row being downloaded
    int CurrentNumber = 0;    // 1-based count of the current row within the run
    int CheckedCount = 0;     // checked rows at the start
    int DoneSignals = 0;      // the row is complete at 4
    bool RowWritten = false;  // the current row's line is in the package
    QString RequestedId;      // the item id the current row's request asked for
    QString ItemLine;
    QStringList RowIdList;     // the numiid of every list row, trimmed, at the start
    QStringList RowPagePrices; // the page price of the same rows
    QString ItemPicProgress;
    QString PropPicProgress;
    QString DescPicProgress;
    QString PackageFile;  // P, as the run writes it
    QString OutputFolder; // the folder of P, with a trailing separator
    QString PictureFolder;
    QString DescFolder;
    DownloadRunToken Run; // the identity the row's workers and requests carry
};

// "正在处理中...(number/count)".
QString RunCaption(int number, int count);

// What keeps a relay answer from being the item `requestedId`, empty when nothing does. The
// answer must be one whole item document: an optional XML declaration, the answer's element
// (named "..._response") holding the item element from start to end, nothing but comments
// after it; and the first num_iid in it, the one the item line takes, must be the id asked for.
QString ItemAnswerFault(const QString &response, const QString &requestedId);

// What a worker's report "kind:done:total:failed" changed.
struct ProgressStep
{
    bool valid = false;      // the report had its parts
    bool workerDone = false; // done and total are the same: that worker has finished
    QString all;             // the three progress texts joined by blanks
};

// Applies a worker's report to the run: the progress text of its kind and, when the worker
// has finished, one more completion signal.
ProgressStep ApplyProgressReport(DownloadRunState &run, const QString &report);

// The remark of a row whose line is written: "完成-" and the local time.
QString DownloadedRemark(const QDateTime &now);

// Marks the stored record `uniqid` as downloaded with `remark`. Returns the error text.
QString MarkRowDownloaded(QSqlDatabase db, qint64 uniqid, const QString &remark);
