#include "httppostorget.h"

#include "formdata.h"
#include "textcodec.h"


PostOrGet::PostOrGet(const QString &url, const QString &data, const HttpOptions &options,
                     QObject *parent)
    : QObject(parent), m_url(url), m_data(data), m_options(options)
{
    if (m_options.userAgent.isEmpty())
        m_options.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    m_options.readTimeoutMs = ReadTimeoutMs;
}

void PostOrGet::start()
{
    // Once: a post-or-get given up before it started sends nothing.
    if (m_started || m_finished)
        return;
    m_started = true;
    const auto body = FormBody(EncodeGb18030(m_data));
    if (!body) {
        get();
        return;
    }
    HttpOptions options = m_options;
    if (options.contentType.isEmpty() || options.contentType == "text/html")
        options.contentType = "application/x-www-form-urlencoded";
    m_request = new HttpRequest(HttpRequest::Method::Post, QUrl(m_url), options, this);
    m_request->setBody(*body);
    connect(m_request, &HttpRequest::finished, this, &PostOrGet::posted);
    m_request->start();
}

void PostOrGet::abort()
{
    if (m_finished)
        return;
    m_aborted = true;
    if (m_request)
        m_request->abort();
    else
        finish(QStringLiteral("网络错误2:") + HttpRequest::canceledText() + QStringLiteral("\r\n") +
               m_url);
}

void PostOrGet::posted()
{
    m_lastReply = m_request->reply();
    m_request->deleteLater();
    m_request = nullptr;
    if (m_lastReply.ok) {
        finish(DecodeTextBytes(m_lastReply.body, m_lastReply.contentType));
        return;
    }
    // Given up by the caller: no second request.
    if (m_aborted) {
        finish(QStringLiteral("网络错误2:") + m_lastReply.errorText + QStringLiteral("\r\n") +
               m_url);
        return;
    }
    get();
}

void PostOrGet::get()
{
    HttpOptions options = m_options;
    options.followRedirects = true;
    m_request = new HttpRequest(HttpRequest::Method::Get,
                                QUrl(m_url + QLatin1Char('?') + EscapeStrayPercents(m_data)),
                                options, this);
    connect(m_request, &HttpRequest::finished, this, &PostOrGet::fetched);
    m_request->start();
}

void PostOrGet::fetched()
{
    m_lastReply = m_request->reply();
    m_request->deleteLater();
    m_request = nullptr;
    if (m_lastReply.ok)
        finish(DecodeTextBytes(m_lastReply.body, m_lastReply.contentType));
    else
        finish(QStringLiteral("网络错误2:") + m_lastReply.errorText + QStringLiteral("\r\n") +
               m_url);
}

void PostOrGet::finish(const QString &page)
{
    if (m_finished)
        return;
    m_finished = true;
    m_page = page;
    emit finished();
}
