#include "httprequest.h"

#include "cappedcookiejar.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QThread>
#include <QThreadStorage>

int HttpOptions::totalTimeout() const
{
    if (totalTimeoutMs > 0)
        return totalTimeoutMs;
    if (readTimeoutMs > 0)
        return connectTimeoutMs + 4 * readTimeoutMs;
    return 0;
}

HttpRequest::HttpRequest(Method method, const QUrl &url, const HttpOptions &options,
                         QObject *parent)
    : QObject(parent), m_method(method), m_url(url), m_sendTo(url), m_options(options)
{
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        stopWith(QStringLiteral("连接超时 (%1 ms)").arg(m_options.connectTimeoutMs));
    });
    m_deadlineTimer.setSingleShot(true);
    connect(&m_deadlineTimer, &QTimer::timeout, this,
            [this] { stopWith(QStringLiteral("请求超时 (%1 ms)").arg(m_options.totalTimeout())); });
}

HttpRequest::~HttpRequest()
{
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

QNetworkAccessManager *HttpRequest::threadManager()
{
    static QThreadStorage<QPointer<QNetworkAccessManager>> managers;
    QPointer<QNetworkAccessManager> &manager = managers.localData();
    if (!manager) {
        manager = new QNetworkAccessManager;
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        manager->setCookieJar(new CappedCookieJar);
        // It goes with its thread: the main thread's with the application, a worker thread's
        // when that thread ends.
        if (QCoreApplication *app = QCoreApplication::instance();
            app && app->thread() == QThread::currentThread())
            manager->setParent(app);
        else
            QObject::connect(QThread::currentThread(), &QThread::finished, manager,
                             &QObject::deleteLater);
    }
    return manager;
}

bool HttpRequest::IsWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https");
}

QString HttpRequest::canceledText()
{
    return QStringLiteral("已取消");
}

QNetworkRequest HttpRequest::makeRequest() const
{
    QNetworkRequest request(m_sendTo);
    if (!m_options.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, m_options.userAgent);
    QByteArray givenCookies;
    for (const auto &[name, value] : m_options.headers) {
        if (name.compare("Cookie", Qt::CaseInsensitive) == 0)
            givenCookies = value;
        else
            request.setRawHeader(name, value);
    }
    // Qt would put the jar's cookies for the address in place of a Cookie header the caller
    // gives: both go, the caller's first, a name it gives not twice.
    if (!givenCookies.isEmpty()) {
        QByteArrayList pairs{givenCookies};
        QList<QByteArray> givenNames;
        for (const QByteArray &pair : givenCookies.split(';'))
            givenNames << pair.left(pair.indexOf('=')).trimmed();
        if (QNetworkCookieJar *jar = threadManager()->cookieJar()) {
            for (const QNetworkCookie &cookie : jar->cookiesForUrl(m_sendTo)) {
                if (!givenNames.contains(cookie.name()))
                    pairs << cookie.name() + '=' + cookie.value();
            }
        }
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setRawHeader("Cookie", pairs.join("; "));
    }
    if (m_method == Method::Post && !m_options.contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, m_options.contentType);
    // A redirect with the caller's cookies is followed only to the same host (onRedirected).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         !m_options.followRedirects ? QNetworkRequest::ManualRedirectPolicy
                         : givenCookies.isEmpty()   ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                    : QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_options.maxRedirects);
    request.setTransferTimeout(m_options.readTimeoutMs);
    return request;
}

void HttpRequest::start()
{
    // A request given up by abort() before it was sent stays unsent.
    if (m_started || m_finished)
        return;
    m_started = true;
    if (!IsWebAddress(m_url)) {
        m_abortReason = QStringLiteral("不是 http 或 https 地址: ") + m_url.scheme();
        QMetaObject::invokeMethod(this, &HttpRequest::complete, Qt::QueuedConnection);
        return;
    }
    send();
    if (m_options.connectTimeoutMs > 0)
        m_connectTimer.start(m_options.connectTimeoutMs);
    if (const int deadline = m_options.totalTimeout(); deadline > 0)
        m_deadlineTimer.start(deadline);
}

void HttpRequest::send()
{
    QNetworkAccessManager *manager = threadManager();
    const QNetworkRequest request = makeRequest();
    switch (m_method) {
    case Method::Get:
        m_reply = manager->get(request);
        break;
    case Method::Head:
        m_reply = manager->head(request);
        break;
    case Method::Post:
        m_reply = manager->post(request, m_postBody);
        break;
    }
    m_reply->setReadBufferSize(ReadAheadSize);
    connect(m_reply, &QNetworkReply::requestSent, &m_connectTimer, &QTimer::stop);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpRequest::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpRequest::take);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpRequest::progress);
    connect(m_reply, &QNetworkReply::redirected, this, &HttpRequest::onRedirected);
    connect(m_reply, &QNetworkReply::finished, this, &HttpRequest::complete);
}

// Only a request that carries a Cookie header of its caller asks before it follows a redirect.
void HttpRequest::onRedirected(const QUrl &target)
{
    if (!m_reply ||
        m_reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt() !=
            QNetworkRequest::UserVerifiedRedirectPolicy)
        return;
    ++m_redirects;
    // What Qt's own policy refuses, this one refuses too.
    if (!IsWebAddress(target)) {
        stopWith(QStringLiteral("不是 http 或 https 地址: ") + target.scheme());
        return;
    }
    if (m_url.scheme() == u"https" && target.scheme() == u"http") {
        stopWith(QStringLiteral("不安全的重定向: ") + target.toString());
        return;
    }
    if (target.host().compare(m_url.host(), Qt::CaseInsensitive) == 0) {
        emit m_reply->redirectAllowed();
        return;
    }
    // Another host gets none of the cookies given for this one: the request goes there anew,
    // without them, with the redirects it has left.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QNetworkReply *left = m_reply;
    m_reply = nullptr;
    left->disconnect(this);
    QObject::disconnect(left, nullptr, &m_connectTimer, nullptr);
    left->abort();
    left->deleteLater();
    m_options.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
        return header.first.compare("Cookie", Qt::CaseInsensitive) == 0;
    });
    m_options.maxRedirects = qMax(0, m_options.maxRedirects - m_redirects);
    if (m_method == Method::Post && status != 307 && status != 308)
        m_method = Method::Get;
    m_sendTo = target;
    m_body.clear();
    m_received = 0;
    send();
}

void HttpRequest::abort()
{
    if (m_finished)
        return;
    if (!m_reply) {
        // Not sent yet, or refused and waiting for its report: it ends here.
        m_abortReason = canceledText();
        complete();
        return;
    }
    stopWith(canceledText());
}

QString HttpRequest::tooLarge() const
{
    return QStringLiteral("应答过大 (超过 %1 字节)").arg(m_options.maxBodySize);
}

bool HttpRequest::followedRedirect() const
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return m_options.followRedirects && status >= 300 && status < 400;
}

void HttpRequest::onMetaData()
{
    m_connectTimer.stop();
    // An announced length past the cap is refused before a byte of the body is read. A HEAD
    // answer only tells the size of what a GET would bring.
    if (m_method == Method::Head || followedRedirect())
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_options.maxBodySize)
        stopWith(tooLarge());
}

// Takes whatever has arrived; false once the transfer had to be stopped.
bool HttpRequest::take()
{
    if (!m_reply || !m_abortReason.isEmpty())
        return false;
    const QByteArray chunk = m_reply->readAll();
    // Qt may hand over the body of a redirect it follows: it is no part of the answer.
    if (followedRedirect())
        return true;
    m_received += chunk.size();
    if (m_received > m_options.maxBodySize) {
        stopWith(tooLarge());
        return false;
    }
    if (!m_sink) {
        m_body.append(chunk);
    } else if (m_sink->write(chunk) != chunk.size()) {
        stopWith(m_sink->errorString());
        return false;
    }
    return true;
}

void HttpRequest::stopWith(const QString &reason)
{
    // Also while complete() takes the last bytes: a cap or a sink that fails there still makes
    // the request fail.
    if (m_abortReason.isEmpty())
        m_abortReason = reason;
    if (m_finished)
        return;
    // abort() delivers finished() at once, which completes the request.
    if (m_reply)
        m_reply->abort();
}

void HttpRequest::complete()
{
    if (m_finished)
        return;
    m_finished = true;
    m_connectTimer.stop();
    m_deadlineTimer.stop();

    // What arrived with the end is still part of the answer.
    if (m_reply && m_abortReason.isEmpty() && m_reply->bytesAvailable() > 0)
        take();
    HttpReply &result = m_result;
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->deleteLater();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.reasonPhrase =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            length.isValid())
            result.contentLength = length.toLongLong();
        // A host that refuses a request as too large loses the cookies that made it so.
        if (RefusedAsTooLarge(result.status, result.reasonPhrase)) {
            if (auto *jar = qobject_cast<CappedCookieJar *>(threadManager()->cookieJar()))
                jar->dropCookiesOf(m_sendTo.host());
        }
        if (!m_abortReason.isEmpty()) {
            result.errorText = m_abortReason;
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            // Qt's own transfer time-out: nothing came for the read time-out.
            result.errorText = QStringLiteral("读取超时 (%1 ms)").arg(m_options.readTimeoutMs);
        } else if (result.status != 0 && (result.status < 200 || result.status > 299)) {
            result.errorText =
                QStringLiteral("HTTP/1.1 %1 %2").arg(result.status).arg(result.reasonPhrase);
        } else if (reply->error() != QNetworkReply::NoError) {
            result.errorText = reply->errorString();
        } else if (result.status == 0) {
            result.errorText = QStringLiteral("服务器没有应答");
        }
    } else {
        result.errorText = m_abortReason;
    }
    result.ok = result.errorText.isEmpty();
    if (result.ok)
        result.body = std::move(m_body);
    m_body.clear();
    emit finished();
}
