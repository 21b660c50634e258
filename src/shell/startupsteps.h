#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

class HttpClient;

// The start-up and exit steps of the main window that need no window.

// The relay server address: the text between "<remoteip>" and "</remoteip>" of
// "http://" + makerSite + "/remoteip.htm", trimmed; `defaultHost` when the file has no such
// text or cannot be had; `fallbackHost` when the address cannot even be formed.
QString DiscoverRelayHost(const QString &makerSite, const QString &defaultHost,
                          const QString &fallbackHost);

// "岚鹊宝贝助手 V" + the first two numbers of the version ("2.10.0.0" gives V2.10).
QString WindowCaption(const QString &version);
// "岚鹊宝贝助手 V" + the whole version.
QString TrayHint(const QString &version);

// The download options of the main window, as stored in _Parameter.
struct DownloadOptions
{
    QString saveFile;       // 500, with the platform's separators
    bool clearLink = true;  // 501
    bool pagePrice = false; // 601
    bool descLocal = true;  // 602
    bool version55 = true;  // 603: "0" means the 5.5 layout
};

// Reads 501, 601, 602, 603 (a missing row is created with its default) and 500 (empty: the
// default path under `defaultFolder`, created and written back). Returns an error text.
QString LoadDownloadOptions(QSqlDatabase db, const QString &defaultFolder, const QDateTime &now,
                            DownloadOptions &options);

// Writes 500, 501, 601, 602 and 603, each with its own statement, in that order.
QString SaveDownloadOptions(QSqlDatabase db, const DownloadOptions &options);

// Where the data package goes when none is stored: "LQDownload" at the root of the program's
// drive on Windows, in the home folder elsewhere.
QString DefaultOutputFolder(const QString &programFolder);
// folder + "淘宝助理数据包_" + yyMMddhhmm of `now` + ".csv".
QString DefaultOutputFile(const QString &folder, const QDateTime &now);
