#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// What one request brought back.
struct HttpReply
{
    bool ok = false;           // the transfer finished with a 2xx status
    int status = 0;            // HTTP status, 0 when no answer came
    QByteArray body;           // the answer body (empty when it went to a sink or failed)
    QByteArray contentType;    // the answer's Content-Type header
    qint64 contentLength = -1; // the answer's Content-Length header, -1 when absent
    QString reasonPhrase;      // the status line's reason phrase
    QString errorText;         // why it failed; empty when ok
};

// How a request is sent and how long and how much of its answer is waited for.
struct HttpOptions
{
    static constexpr int DefaultConnectTimeoutMs = 4000;
    static constexpr qint64 DefaultMaxBodySize = 64 * 1024 * 1024;

    QByteArray userAgent;
    QByteArray contentType; // of a POST body; empty sends none
    // A Cookie header among them goes beside the jar's cookies for the address, and only to
    // that host: a redirect to another host leaves it behind.
    HttpHeaderList headers;
    bool followRedirects = false;
    int maxRedirects = 10;
    // Inactivity time-out while the answer is read; 0 waits without limit.
    int readTimeoutMs = 0;
    // Time allowed for the whole request, however steadily the bytes trickle in. When none is
    // set, a request with a read time-out gets the connection time-out plus four read
    // time-outs; one without a read time-out has no deadline.
    int totalTimeoutMs = 0;
    // Time allowed until the request has been sent (name look-up and connection).
    int connectTimeoutMs = DefaultConnectTimeoutMs;
    qint64 maxBodySize = DefaultMaxBodySize;

    [[nodiscard]] int totalTimeout() const;
};

// One HTTP request that runs while the event loop of its thread goes on and says so with
// finished(), once, with its whole result in reply(). Every request of the thread shares that
// thread's network manager, so connections to a host are reused, and its cookie jar, which caps
// what it keeps and sends (CappedCookieJar).
//
// Deleting a request that has not finished aborts it without a word: that is how a caller
// forgets a request it no longer wants. abort() instead finishes it at once with
// canceledText() as its error.
class HttpRequest final : public QObject
{
    Q_OBJECT

public:
    // The network thread reads no further ahead than this: an answer far larger than the cap
    // is never held in memory while it is taken.
    static constexpr qint64 ReadAheadSize = 1024 * 1024;

    enum class Method
    {
        Get,
        Head,
        Post,
    };

    // Nothing is sent before start(), so the caller connects first.
    HttpRequest(Method method, const QUrl &url, const HttpOptions &options,
                QObject *parent = nullptr);
    ~HttpRequest() override;

    // The body of a POST.
    void setBody(const QByteArray &body) { m_postBody = body; }
    // The answer's body is written to `sink` as it arrives instead of being kept; a write that
    // fails stops the transfer. The sink must outlive the request.
    void setSink(QIODevice *sink) { m_sink = sink; }

    // Sends the request. An address that is not http or https is refused without a byte sent:
    // finished() still comes, from the event loop, with the refusal as the error.
    void start();
    void abort();

    [[nodiscard]] const QUrl &url() const { return m_url; }
    [[nodiscard]] bool isFinished() const { return m_finished; }
    [[nodiscard]] const HttpReply &reply() const { return m_result; }

    // Only http and https addresses are requested; any other (file:, data:, qrc:, …) fails at
    // once with nothing read, so an address from outside never reaches a local file or share.
    [[nodiscard]] static bool IsWebAddress(const QUrl &url);
    [[nodiscard]] static QString canceledText();

    // The network manager of the calling thread, made on first use and deleted with the
    // thread (or, for the main thread, at the program's end).
    [[nodiscard]] static QNetworkAccessManager *threadManager();

signals:
    void finished();
    // (received, total) of the answer's body as it arrives; total is -1 while unknown.
    void progress(qint64 received, qint64 total);

private:
    [[nodiscard]] QNetworkRequest makeRequest() const;
    void send();
    void onRedirected(const QUrl &target);
    void onMetaData();
    bool take();
    void stopWith(const QString &reason);
    void complete();
    [[nodiscard]] bool followedRedirect() const;
    [[nodiscard]] QString tooLarge() const;

    Method m_method;
    QUrl m_url;
    QUrl m_sendTo; // m_url, or where a redirect to another host sent the request anew
    HttpOptions m_options;
    QByteArray m_postBody;
    QIODevice *m_sink = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer m_connectTimer;
    QTimer m_deadlineTimer;
    QByteArray m_body;
    qint64 m_received = 0;
    int m_redirects = 0; // followed after asking, see onRedirected()
    QString m_abortReason;
    bool m_started = false;
    bool m_finished = false;
    HttpReply m_result;
};
