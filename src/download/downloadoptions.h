#pragma once

#include "store/storeresult.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

// The download options: the package path and the choices of the options bar, as stored in
// _Parameter. Loaded when the main window is created, saved when it closes, read by the run.
struct DownloadOptions
{
    QString saveFile;       // 500, with the platform's separators
    bool clearLink = true;  // 501
    bool pagePrice = false; // 601
    bool descLocal = true;  // 602
    bool version55 = true;  // 603: "0" means the 5.5 layout
};

// Reads 501, 601, 602, 603 (a missing row is created with its default) and 500 (empty: the
// default path under `defaultFolder`, created and written back; a stored path's folder is not
// created). After an error the options
// hold what was read and the defaults of the rest.
[[nodiscard]] StoreResult<DownloadOptions>
LoadDownloadOptions(QSqlDatabase db, const QString &defaultFolder, const QDateTime &now);

// Writes 500, 501, 601, 602 and 603, each with its own statement, in that order. Returns the
// error text.
[[nodiscard]] QString SaveDownloadOptions(QSqlDatabase db, const DownloadOptions &options);

// Where the data package goes when none is stored: "LQDownload" at the root of the program's
// drive on Windows, in the home folder elsewhere.
[[nodiscard]] QString DefaultOutputFolder(const QString &programFolder);
// folder + "淘宝助理数据包_" + yyMMddhhmm of `now` + ".csv".
[[nodiscard]] QString DefaultOutputFile(const QString &folder, const QDateTime &now);

// The default name, or while a file of that name exists (a new file chosen twice within the
// minute) the same name with "_2", "_3" and so on before ".csv".
[[nodiscard]] QString NewOutputFile(const QString &folder, const QDateTime &now);
