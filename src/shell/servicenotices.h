#pragma once

#include "download/ttbapp.h"
#include "support/appsettings.h"
#include "support/httprequest.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

// The notices the main window shows about the services behind it: the notice text, the
// remaining quota of the relay and the tips line.

// The notice as one line: CR LF becomes a blank, ideographic spaces go.
[[nodiscard]] QString NoticeCaption(const QString &noticeText);

// What the relay account lacks, for the seller: "App Key", "账号代码" or both joined by "和";
// empty when the app key and the account code are both set. The relay refuses every request
// of an account without them.
[[nodiscard]] QString MissingRelayAccount(const AppSettings &settings);

// The notice pane's text while the relay account is not set.
[[nodiscard]] QString AccountMissingNotice();

// What the start of a download says when the account lacks `missing`.
[[nodiscard]] QString AccountMissingMessage(const QString &missing);

// Fills the record's key, secret and the two addresses that follow its Host.
void ApplyRelaySettings(TTBAPP &app, const AppSettings &settings);

// "http://" + host + "/Orvane/getflow.asp?codeid=" + the encoded account code.
[[nodiscard]] QString QuotaAddress(const QString &host, const QString &accountCode);

// The quota and tips requests: a read time-out of 3000 ms and at most 1 MiB of answer.
[[nodiscard]] HttpOptions NoticeRequestOptions();

struct QuotaNotice
{
    QString text;         // the quota pane's caption
    bool visible = false; // a failed request hides the pane
};

// What the quota pane shows for the relay's answer.
[[nodiscard]] QuotaNotice QuotaFromReply(const HttpReply &reply);

// Asks the relay for the remaining quota while the event loop goes on; finished() comes once,
// with notice() then set. Deleting it before then forgets the request.
class QuotaRequest final : public QObject
{
    Q_OBJECT

public:
    QuotaRequest(const QString &host, const QString &accountCode, QObject *parent = nullptr);

    void start();
    bool isFinished() const { return m_finished; }
    const QuotaNotice &notice() const { return m_notice; }

signals:
    void finished();

private:
    void answered();

    HttpRequest m_request;
    QuotaNotice m_notice;
    bool m_finished = false;
};

// Fetches tipsBaseUrl + "ORVTIPS.asp" into `tipsFile` (the bytes and a line break), after a
// short wait of its own. A failed download leaves the old file; an address that cannot be
// formed goes into `errorLog`. finished() comes once, from the event loop, in every case.
class TipsFetch final : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultWaitMs = 100;

    TipsFetch(const QString &tipsBaseUrl, const QString &tipsFile, const QString &errorLog,
              QObject *parent = nullptr);

    // The wait before the request; set before start().
    void setWait(int milliseconds) { m_waitTimer.setInterval(milliseconds); }
    void start();
    bool isFinished() const { return m_finished; }

signals:
    void finished();

private:
    void request();
    void answered();
    void finish();

    QString m_tipsBaseUrl;
    QString m_tipsFile;
    QString m_errorLog;
    QTimer m_waitTimer;
    QPointer<HttpRequest> m_request;
    bool m_finished = false;
};

// The first line of the tips file; nothing when it is missing or unreadable.
[[nodiscard]] std::optional<QString> FirstTipsLine(const QString &tipsFile);

// Appends "date time 异常错误:message" to the error log. Failures are not reported.
void AppendErrorLog(const QString &errorLog, const QString &message, const QDateTime &now);
