#pragma once

#include "httprequest.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;

// A blocking HTTP client: each call runs a local event loop until the answer is in, so the
// windows keep processing events while it waits. Every request has a connection time-out, an
// optional inactivity (read) time-out, a total deadline, a redirect cap and a size cap on the
// answer, whether it is kept in memory or written to a sink.
class HttpClient final
{
public:
    static constexpr int DefaultConnectTimeoutMs = 4000;
    static constexpr qint64 DefaultMaxBodySize = 64 * 1024 * 1024;
    static constexpr qint64 ReadAheadSize = 1024 * 1024;

    HttpClient();

    QByteArray userAgent() const { return m_userAgent; }
    void setUserAgent(const QByteArray &agent) { m_userAgent = agent; }

    // The Content-Type of a POST body; empty lets the caller choose.
    QByteArray contentType() const { return m_contentType; }
    void setContentType(const QByteArray &type) { m_contentType = type; }

    // Headers sent with every request until cleared.
    void setRawHeader(const QByteArray &name, const QByteArray &value);
    void clearRawHeaders() { m_headers.clear(); }
    HttpHeaderList rawHeaders() const { return m_headers; }

    bool followRedirects() const { return m_followRedirects; }
    void setFollowRedirects(bool follow) { m_followRedirects = follow; }
    void setMaxRedirects(int count) { m_maxRedirects = count; }

    // Inactivity time-out while the answer is read; 0 waits without limit.
    void setReadTimeout(int milliseconds) { m_readTimeoutMs = milliseconds; }
    int readTimeout() const { return m_readTimeoutMs; }
    // Time allowed for the whole request, however steadily the bytes trickle in. When none is
    // set, a request with a read time-out gets the connection time-out plus four read
    // time-outs; one without a read time-out has no deadline.
    void setTotalTimeout(int milliseconds) { m_totalTimeoutMs = milliseconds; }
    int totalTimeout() const;
    // Time allowed until the request has been sent (name look-up and connection).
    void setConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }
    void setMaxBodySize(qint64 bytes) { m_maxBodySize = bytes; }

    // Only http and https addresses are requested; any other (file:, data:, qrc:, …) fails at
    // once with nothing read, so an address from outside never reaches a local file or share.
    static bool IsWebAddress(const QUrl &url);

    HttpReply get(const QUrl &url, const HttpHeaderList &extraHeaders = {});
    HttpReply head(const QUrl &url);
    HttpReply post(const QUrl &url, const QByteArray &body,
                   const HttpHeaderList &extraHeaders = {});

    // GET whose body is written to `sink` as it arrives; `progress` gets (received, total).
    using ProgressHandler = std::function<void(qint64 received, qint64 total)>;
    HttpReply download(const QUrl &url, QIODevice *sink, const ProgressHandler &progress = {});

    // Aborts the request that is running now (called from a handler while a call waits), or
    // else the next one; that call returns with canceledText() as its error.
    void cancel();
    static QString canceledText();

    QNetworkAccessManager *manager() { return &m_manager; }

private:
    QNetworkRequest makeRequest(const QUrl &url, const HttpHeaderList &extraHeaders) const;
    HttpReply finish(QNetworkReply *reply, QIODevice *sink, const ProgressHandler &progress);
    static HttpReply refused(const QUrl &url);

    QNetworkAccessManager m_manager;
    QByteArray m_userAgent;
    QByteArray m_contentType;
    HttpHeaderList m_headers;
    bool m_followRedirects = false;
    int m_maxRedirects = 10;
    int m_readTimeoutMs = 0;
    int m_totalTimeoutMs = 0;
    QNetworkReply *m_running = nullptr;
    bool m_cancelRequested = false;
    int m_connectTimeoutMs = DefaultConnectTimeoutMs;
    qint64 m_maxBodySize = DefaultMaxBodySize;
};
