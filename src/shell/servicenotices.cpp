#include "servicenotices.h"

#include "support/httpclient.h"
#include "support/pumpwait.h"
#include "support/savefile.h"
#include "support/signrequest.h"
#include "support/textcodec.h"
#include "support/textroutines.h"

#include <QFile>
#include <QLocale>
#include <QUrl>

namespace {

constexpr int NoticeReadTimeoutMs = 3000;
constexpr qint64 MaxNoticeSize = 1024 * 1024;

const QString QuotaCaption = QStringLiteral("当月淘宝API剩余流量:");

void limitNoticeClient(HttpClient &client)
{
    client.setReadTimeout(NoticeReadTimeoutMs);
    client.setMaxBodySize(MaxNoticeSize);
}

} // namespace

QString NoticeCaption(const QString &noticeText)
{
    QString caption = noticeText;
    caption.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    caption.remove(QChar(0x3000));
    return caption;
}

void ApplyRelaySettings(TTBAPP &app, const AppSettings &settings)
{
    app.AppKey = settings.AppKey;
    app.AppSecret = settings.AppSecret;
    app.ServiceURL = QStringLiteral("http://") + app.Host + QStringLiteral("/openapi/getdata.aspx");
    app.RefererURL = QStringLiteral("http://") + app.Host;
}

QString QuotaAddress(const QString &host, const QString &accountCode)
{
    return QStringLiteral("http://") + host + QStringLiteral("/Orvane/getflow.asp?codeid=") +
           QString::fromLatin1(EncodeRelayAccountCode(accountCode));
}

QuotaNotice FetchQuota(const QString &host, const QString &accountCode)
{
    HttpClient client;
    limitNoticeClient(client);
    const HttpReply reply =
        client.get(QUrl::fromEncoded(QuotaAddress(host, accountCode).toLatin1()));
    if (!reply.ok)
        return {QuotaCaption + QStringLiteral(" - "), false};

    QString answer = DecodeTextBytes(reply.body, reply.contentType);
    if (answer.contains(QStringLiteral("<script")))
        answer = TextBetween(answer, {}, QStringLiteral("<script"));
    if (answer.isEmpty())
        return {QuotaCaption + QStringLiteral(" - "), true};
    return {QuotaCaption + answer, true};
}

void FetchTips(const QString &tipsBaseUrl, const QString &tipsFile, const QString &errorLog)
{
    PumpWait(100);
    const QUrl address(tipsBaseUrl + QStringLiteral("ORVTIPS.asp"));
    if (!address.isValid() || address.host().isEmpty()) {
        AppendErrorLog(errorLog, QStringLiteral("无效的提示地址: ") + address.toString(),
                       QDateTime::currentDateTime());
        return;
    }
    HttpClient client;
    limitNoticeClient(client);
    const HttpReply reply = client.get(address);
    if (!reply.ok)
        return;
    // Whole or not at all: a failed write leaves the old tips. Not reported, as designed.
    SaveFileWhole(tipsFile, reply.body + "\r\n");
}

std::optional<QString> FirstTipsLine(const QString &tipsFile)
{
    QFile file(tipsFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = DecodeTextBytes(file.read(MaxNoticeSize));
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    QString line = lineEnd < 0 ? text : text.left(lineEnd);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

void AppendErrorLog(const QString &errorLog, const QString &message, const QDateTime &now)
{
    const QLocale locale;
    const QString line = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(now.time(), QLocale::LongFormat) +
                         QStringLiteral(" 异常错误:") + message + QStringLiteral("\r\n");
    QFile file(errorLog);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(EncodeGb18030(line));
}
