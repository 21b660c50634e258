#include "httpclient.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkReply>
#include <QTimer>

HttpClient::HttpClient()
{
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void HttpClient::setRawHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}

QNetworkRequest HttpClient::makeRequest(const QUrl &url, const HttpHeaderList &extraHeaders) const
{
    QNetworkRequest request(url);
    if (!m_userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    for (const auto &[name, value] : m_headers)
        request.setRawHeader(name, value);
    for (const auto &[name, value] : extraHeaders)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         m_followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_maxRedirects);
    request.setTransferTimeout(m_readTimeoutMs);
    return request;
}

bool HttpClient::IsWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https");
}

HttpReply HttpClient::refused(const QUrl &url)
{
    HttpReply reply;
    reply.errorText = QStringLiteral("不是 http 或 https 地址: ") + url.scheme();
    return reply;
}

HttpReply HttpClient::get(const QUrl &url, const HttpHeaderList &extraHeaders)
{
    if (!IsWebAddress(url))
        return refused(url);
    return finish(m_manager.get(makeRequest(url, extraHeaders)), nullptr, {});
}

HttpReply HttpClient::head(const QUrl &url)
{
    if (!IsWebAddress(url))
        return refused(url);
    return finish(m_manager.head(makeRequest(url, {})), nullptr, {});
}

HttpReply HttpClient::post(const QUrl &url, const QByteArray &body,
                           const HttpHeaderList &extraHeaders)
{
    if (!IsWebAddress(url))
        return refused(url);
    QNetworkRequest request = makeRequest(url, extraHeaders);
    if (!m_contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, m_contentType);
    return finish(m_manager.post(request, body), nullptr, {});
}

HttpReply HttpClient::download(const QUrl &url, QIODevice *sink, const ProgressHandler &progress)
{
    if (!IsWebAddress(url))
        return refused(url);
    return finish(m_manager.get(makeRequest(url, {})), sink, progress);
}

int HttpClient::totalTimeout() const
{
    if (m_totalTimeoutMs > 0)
        return m_totalTimeoutMs;
    if (m_readTimeoutMs > 0)
        return m_connectTimeoutMs + 4 * m_readTimeoutMs;
    return 0;
}

void HttpClient::cancel()
{
    m_cancelRequested = true;
    if (m_running)
        m_running->abort();
}

QString HttpClient::canceledText()
{
    return QStringLiteral("已取消");
}

HttpReply HttpClient::finish(QNetworkReply *reply, QIODevice *sink, const ProgressHandler &progress)
{
    HttpReply result;
    QString abortReason;
    QByteArray body;
    qint64 received = 0;
    // The network thread reads no further ahead than this: an answer far larger than the cap
    // is never held in memory while it is taken.
    reply->setReadBufferSize(ReadAheadSize);

    const auto abortWith = [&](const QString &reason) {
        if (abortReason.isEmpty())
            abortReason = reason;
        reply->abort();
    };
    const auto tooLarge = [&] {
        return QStringLiteral("应答过大 (超过 %1 字节)").arg(m_maxBodySize);
    };
    const auto followedRedirect = [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return m_followRedirects && status >= 300 && status < 400;
    };
    // Takes whatever has arrived; false once the transfer had to be stopped.
    const auto take = [&] {
        const QByteArray chunk = reply->readAll();
        // Qt may hand over the body of a redirect it follows: it is no part of the answer.
        if (followedRedirect())
            return true;
        received += chunk.size();
        if (received > m_maxBodySize) {
            abortWith(tooLarge());
            return false;
        }
        if (!sink) {
            body.append(chunk);
        } else if (sink->write(chunk) != chunk.size()) {
            abortWith(sink->errorString());
            return false;
        }
        return true;
    };

    QEventLoop loop;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [&] {
        abortWith(QStringLiteral("连接超时 (%1 ms)").arg(m_connectTimeoutMs));
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
    if (m_connectTimeoutMs > 0)
        connectTimer.start(m_connectTimeoutMs);

    // Qt's transfer time-out restarts with every byte; this one does not.
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    const int deadlineMs = totalTimeout();
    QObject::connect(&deadlineTimer, &QTimer::timeout, reply,
                     [&] { abortWith(QStringLiteral("请求超时 (%1 ms)").arg(deadlineMs)); });
    if (deadlineMs > 0)
        deadlineTimer.start(deadlineMs);

    // An announced length past the cap is refused before a byte of the body is read. A HEAD
    // answer only tells the size of what a GET would bring.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        if (reply->operation() == QNetworkAccessManager::HeadOperation)
            return;
        if (followedRedirect())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_maxBodySize)
            abortWith(tooLarge());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    if (progress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, progress);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    m_running = reply;
    if (m_cancelRequested)
        abortWith(canceledText());
    if (!reply->isFinished())
        loop.exec();
    m_running = nullptr;
    if (m_cancelRequested && abortReason.isEmpty())
        abortReason = canceledText();
    m_cancelRequested = false;
    connectTimer.stop();
    deadlineTimer.stop();

    if (abortReason.isEmpty() && reply->bytesAvailable() > 0)
        take();

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        result.contentLength = length.toLongLong();
    if (abortReason.isEmpty())
        result.body = body;
    if (!abortReason.isEmpty()) {
        result.errorText = abortReason;
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        result.errorText = QStringLiteral("读取超时 (%1 ms)").arg(m_readTimeoutMs);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.errorText = reply->errorString();
    } else if (result.status < 200 || result.status > 299) {
        const QString reason =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        result.errorText = QStringLiteral("HTTP/1.1 %1 %2").arg(result.status).arg(reason);
    }
    result.ok = result.errorText.isEmpty();
    reply->deleteLater();
    return result;
}
