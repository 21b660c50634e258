#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

// A loopback HTTP server for the network tests: it serves fixtures by path, records every
// request, and on demand delays an answer, answers with an error status, redirects, or drops
// the connection.
class TestHttpServer final : public QAbstractHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QString path;     // without the query
        QByteArray query; // as it arrived, percent-encoded
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const;
    };

    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html";
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;   // wait before answering
        bool drop = false; // close the connection without an answer

        // Answers that misbehave while the body flows. Any of these streams the body.
        qint64 chunkSize = 0;        // write the body this many bytes at a time (0: whole)
        int chunkDelayMs = 0;        // pause between chunks
        bool endless = false;        // repeat the body for ever, without a Content-Length
        qint64 announcedLength = -1; // the Content-Length to announce instead of the size
        qint64 dropAfterBytes = -1;  // close the connection after this many body bytes

        bool streams() const
        {
            return chunkSize > 0 || chunkDelayMs > 0 || endless || dropAfterBytes >= 0;
        }
    };

    explicit TestHttpServer(QObject *parent = nullptr);

    // Listens on 127.0.0.1 at a free port.
    bool start();
    quint16 port() const { return m_port; }
    // "127.0.0.1:port", as a host value with a port.
    QString hostAndPort() const;
    QUrl url(const QString &path) const;

    // What `path` answers; a method limits it to that method (GET, POST, HEAD).
    void serve(const QString &path, const Response &response, const QByteArray &method = {});
    void serve(const QString &path, const QByteArray &body,
               const QByteArray &contentType = "text/html");
    void serveFile(const QString &path, const QString &fileName);
    void redirect(const QString &path, const QString &location, int status = 302);
    // `path` answers what `handler` makes of each request (before any fixed answer).
    using Handler = std::function<Response(const Request &request)>;
    void answer(const QString &path, Handler handler);

    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // The requests taken and not yet answered in full (a delay or a stream still to go), now
    // and at most at once so far: over all hosts, or for the host a request names (its Host
    // header without the port). A request whose connection goes away is answered.
    int inFlight(const QString &host = {}) const { return m_inFlight.value(host); }
    int peakInFlight(const QString &host = {}) const { return m_peakInFlight.value(host); }
    void resetPeaks() { m_peakInFlight.clear(); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    // `answered` comes once the whole answer is written, or the connection is gone.
    static void writeResponse(QTcpSocket *socket, const Response &response, bool headOnly,
                              const std::function<void()> &answered = {});
    static void streamBody(QTcpSocket *socket, const Response &response,
                           const std::function<void()> &answered);
    // Counts a request in flight until the returned routine is called (once is enough).
    std::function<void()> takeInFlight(QTcpSocket *socket, const QString &host);

    quint16 m_port = 0;
    QHash<QString, Response> m_responses;
    QHash<QString, Handler> m_handlers;
    QList<Request> m_requests;
    QHash<QString, int> m_inFlight; // by host; the empty host for all
    QHash<QString, int> m_peakInFlight;
};

Q_DECLARE_METATYPE(TestHttpServer::Response)
