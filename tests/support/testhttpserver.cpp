#include "testhttpserver.h"

#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    default:
        return "OTHER";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QString responseKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

} // namespace

QByteArray TestHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

TestHttpServer::TestHttpServer(QObject *parent) : QAbstractHttpServer(parent) {}

bool TestHttpServer::start()
{
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

QString TestHttpServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QUrl TestHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://") + hostAndPort() + path);
}

void TestHttpServer::serve(const QString &path, const Response &response, const QByteArray &method)
{
    m_responses.insert(responseKey(method, path), response);
}

void TestHttpServer::serve(const QString &path, const QByteArray &body,
                           const QByteArray &contentType)
{
    Response response;
    response.body = body;
    response.contentType = contentType;
    serve(path, response);
}

void TestHttpServer::serveFile(const QString &path, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s is missing", qPrintable(fileName));
    serve(path, file.readAll(), "application/octet-stream");
}

void TestHttpServer::redirect(const QString &path, const QString &location, int status)
{
    Response response;
    response.status = status;
    response.headers.append({"Location", location.toUtf8()});
    serve(path, response);
}

bool TestHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.query = request.url().query(QUrl::FullyEncoded).toLatin1();
    recorded.headers = request.headers();
    recorded.body = request.body();
    m_requests.append(recorded);

    auto found = m_responses.constFind(responseKey(recorded.method, recorded.path));
    if (found == m_responses.constEnd())
        found = m_responses.constFind(responseKey({}, recorded.path));
    Response response;
    if (const auto handler = m_handlers.constFind(recorded.path);
        handler != m_handlers.constEnd()) {
        response = (*handler)(recorded);
    } else if (found != m_responses.constEnd()) {
        response = *found;
    } else {
        response.status = 404;
        response.body = "not found";
    }

    QByteArray host = recorded.header("Host");
    if (const qsizetype colon = host.lastIndexOf(':'); colon > host.lastIndexOf(']'))
        host.truncate(colon);
    const std::function<void()> answered = takeInFlight(socket, QString::fromLatin1(host));
    const bool headOnly = recorded.method == "HEAD";
    if (response.delayMs > 0) {
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(response.delayMs, this, [guarded, response, headOnly, answered] {
            if (guarded)
                writeResponse(guarded, response, headOnly, answered);
            else
                answered();
        });
    } else {
        writeResponse(socket, response, headOnly, answered);
    }
    return true;
}

std::function<void()> TestHttpServer::takeInFlight(QTcpSocket *socket, const QString &host)
{
    const QStringList keys = host.isEmpty() ? QStringList{QString()} : QStringList{QString(), host};
    for (const QString &key : keys) {
        const int now = ++m_inFlight[key];
        int &peak = m_peakInFlight[key];
        peak = qMax(peak, now);
    }
    struct Count
    {
        bool open = true;
        QMetaObject::Connection onGone;
    };
    auto count = std::make_shared<Count>();
    const QPointer<TestHttpServer> server(this);
    const auto answered = [server, keys, count] {
        if (!count->open)
            return;
        count->open = false;
        QObject::disconnect(count->onGone);
        if (!server)
            return;
        for (const QString &key : keys)
            --server->m_inFlight[key];
    };
    // A client that goes away takes its request with it.
    count->onGone = connect(socket, &QAbstractSocket::disconnected, this, answered);
    return answered;
}

void TestHttpServer::answer(const QString &path, Handler handler)
{
    m_handlers.insert(path, std::move(handler));
}

void TestHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    Response response;
    response.status = 404;
    writeResponse(socket, response, false);
}

void TestHttpServer::writeResponse(QTcpSocket *socket, const Response &response, bool headOnly,
                                   const std::function<void()> &answered)
{
    const auto done = [&answered] {
        if (answered)
            answered();
    };
    if (response.drop) {
        socket->abort();
        done();
        return;
    }
    // Head and body go out in separate writes: without this, a kept connection waits for the
    // peer's delayed acknowledgement between them.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    if (response.announcedLength >= 0)
        head += "Content-Length: " + QByteArray::number(response.announcedLength) + "\r\n";
    else if (response.endless)
        head += "Connection: close\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);
    if (headOnly) {
        done();
        return;
    }
    if (response.streams()) {
        streamBody(socket, response, answered);
    } else {
        socket->write(response.body);
        done();
    }
}

void TestHttpServer::streamBody(QTcpSocket *socket, const Response &response,
                                const std::function<void()> &answered)
{
    // The timer belongs to the socket, so a client that goes away ends the stream.
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<qint64>(0);
    const std::function<void()> done = answered ? answered : [] {
    };
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, response, sent, done] {
        // Keep the socket's own buffer small: an endless answer must not fill our memory.
        if (socket->bytesToWrite() > 256 * 1024)
            return;
        const qint64 size = response.body.size();
        qint64 chunk = response.chunkSize > 0 ? response.chunkSize : 64 * 1024;
        if (response.dropAfterBytes >= 0)
            chunk = qMin(chunk, response.dropAfterBytes - *sent);
        if (!response.endless)
            chunk = qMin(chunk, size - *sent);
        QByteArray bytes;
        while (bytes.size() < chunk && size > 0) {
            const qint64 at = (*sent + bytes.size()) % size;
            bytes += response.body.mid(at, chunk - bytes.size());
        }
        socket->write(bytes);
        *sent += bytes.size();
        const bool dropNow = response.dropAfterBytes >= 0 && *sent >= response.dropAfterBytes;
        if (dropNow) {
            timer->stop();
            socket->flush();
            socket->abort();
            done();
        } else if ((!response.endless && *sent >= size) || size == 0) {
            timer->stop();
            done();
        }
    });
    timer->start(response.chunkDelayMs);
}
