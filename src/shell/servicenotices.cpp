#include "servicenotices.h"

#include "support/savefile.h"
#include "support/signrequest.h"
#include "support/textcodec.h"
#include "support/textroutines.h"

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QUrl>

#include <tuple>

namespace {

constexpr int NoticeReadTimeoutMs = 3000;
constexpr qint64 MaxNoticeSize = 1024 * 1024;

const QString QuotaCaption = QStringLiteral("当月淘宝API剩余流量:");

} // namespace

QString NoticeCaption(const QString &noticeText)
{
    QString caption = noticeText;
    caption.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    caption.remove(QChar(0x3000));
    return caption;
}

QString MissingRelayAccount(const AppSettings &settings)
{
    QStringList missing;
    if (settings.AppKey.trimmed().isEmpty())
        missing.append(QStringLiteral("App Key"));
    if (settings.AccountCode.trimmed().isEmpty())
        missing.append(QStringLiteral("账号代码"));
    return missing.join(QStringLiteral("和"));
}

QString AccountMissingNotice()
{
    return QStringLiteral("尚未设置接口账号,点击此处设置.");
}

QString AccountMissingMessage(const QString &missing)
{
    return QStringLiteral("尚未设置接口的") + missing +
           QStringLiteral(",请先在 工具 > 接口设置... 中填写.");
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

HttpOptions NoticeRequestOptions()
{
    HttpOptions options;
    options.readTimeoutMs = NoticeReadTimeoutMs;
    options.maxBodySize = MaxNoticeSize;
    return options;
}

QuotaNotice QuotaFromReply(const HttpReply &reply)
{
    if (!reply.ok)
        return {QuotaCaption + QStringLiteral(" - "), false};
    QString answer = DecodeTextBytes(reply.body, reply.contentType);
    if (answer.contains(QStringLiteral("<script")))
        answer = TextBetween(answer, {}, QStringLiteral("<script"));
    if (answer.isEmpty())
        return {QuotaCaption + QStringLiteral(" - "), true};
    return {QuotaCaption + answer, true};
}

QuotaRequest::QuotaRequest(const QString &host, const QString &accountCode, QObject *parent)
    : QObject(parent), m_request(HttpRequest::Method::Get,
                                 QUrl::fromEncoded(QuotaAddress(host, accountCode).toLatin1()),
                                 NoticeRequestOptions())
{
    connect(&m_request, &HttpRequest::finished, this, &QuotaRequest::answered);
}

void QuotaRequest::start()
{
    m_request.start();
}

void QuotaRequest::answered()
{
    m_notice = QuotaFromReply(m_request.reply());
    m_finished = true;
    emit finished();
}

TipsFetch::TipsFetch(const QString &tipsBaseUrl, const QString &tipsFile, const QString &errorLog,
                     QObject *parent)
    : QObject(parent), m_tipsBaseUrl(tipsBaseUrl), m_tipsFile(tipsFile), m_errorLog(errorLog)
{
    m_waitTimer.setSingleShot(true);
    m_waitTimer.setInterval(DefaultWaitMs);
    connect(&m_waitTimer, &QTimer::timeout, this, &TipsFetch::request);
}

void TipsFetch::start()
{
    m_waitTimer.start();
}

void TipsFetch::request()
{
    const QUrl address(m_tipsBaseUrl + QStringLiteral("ORVTIPS.asp"));
    if (!address.isValid() || address.host().isEmpty()) {
        AppendErrorLog(m_errorLog, QStringLiteral("无效的提示地址: ") + address.toString(),
                       QDateTime::currentDateTime());
        finish();
        return;
    }
    m_request = new HttpRequest(HttpRequest::Method::Get, address, NoticeRequestOptions(), this);
    connect(m_request, &HttpRequest::finished, this, &TipsFetch::answered);
    m_request->start();
}

void TipsFetch::answered()
{
    const HttpReply reply = m_request->reply();
    m_request->deleteLater();
    // Whole or not at all: a failed write leaves the old tips, and the pane shows those.
    if (reply.ok)
        std::ignore = SaveFileWhole(m_tipsFile, reply.body + "\r\n");
    finish();
}

void TipsFetch::finish()
{
    m_finished = true;
    emit finished();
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
