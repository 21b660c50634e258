#pragma once

#include "download/ttbapp.h"
#include "support/appsettings.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The notices the main window shows about the services behind it: the notice text, the
// remaining quota of the relay and the tips line.

// The notice as one line: CR LF becomes a blank, ideographic spaces go.
QString NoticeCaption(const QString &noticeText);

// Fills the record's key, secret and the two addresses that follow its Host.
void ApplyRelaySettings(TTBAPP &app, const AppSettings &settings);

// "http://" + host + "/Orvane/getflow.asp?codeid=" + the encoded account code.
QString QuotaAddress(const QString &host, const QString &accountCode);

struct QuotaNotice
{
    QString text;         // the quota pane's caption
    bool visible = false; // a failed request hides the pane
};

// Asks the relay for the remaining quota.
QuotaNotice FetchQuota(const QString &host, const QString &accountCode);

// Fetches tipsBaseUrl + "ORVTIPS.asp" into `tipsFile` (the bytes and a line break). A failed
// download leaves the old file; an address that cannot be formed goes into `errorLog`.
void FetchTips(const QString &tipsBaseUrl, const QString &tipsFile, const QString &errorLog);

// The first line of the tips file; nothing when it is missing or unreadable.
std::optional<QString> FirstTipsLine(const QString &tipsFile);

// Appends "date time 异常错误:message" to the error log. Failures are not reported.
void AppendErrorLog(const QString &errorLog, const QString &message, const QDateTime &now);
