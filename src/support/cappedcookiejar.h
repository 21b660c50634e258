#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QString>
#include <QUrl>

// The cookies the requests of one thread keep (each thread's network manager has one jar). A
// request carries only the newest of them that fit the caps of one request, the jar holds a
// bounded number, and a host whose requests are refused as too large loses its cookies.
class CappedCookieJar final : public QNetworkCookieJar
{
    Q_OBJECT

public:
    static constexpr int MaxCookies = 300;
    static constexpr int MaxCookiesPerRequest = 50;
    static constexpr int MaxBytesPerRequest = 4096;

    explicit CappedCookieJar(QObject *parent = nullptr);

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

    // Drops every cookie that a request to `host` would carry.
    void dropCookiesOf(const QString &host);
};

// Of `cookies`, oldest first, the newest that fit in `maxCount` cookies and `maxBytes` bytes
// of "name=value; " text, in their order.
[[nodiscard]] QList<QNetworkCookie> NewestCookiesWithin(const QList<QNetworkCookie> &cookies,
                                                        int maxCount, int maxBytes);

// Of `cookies` (oldest first), those of the domain of `added` beyond the newest that a domain
// keeps: at most 50 cookies in 4096 bytes of "name=value; " text.
[[nodiscard]] QList<QNetworkCookie> CookiesBeyondDomainCap(const QList<QNetworkCookie> &cookies,
                                                           const QNetworkCookie &added);

// Whether a request to `host` carries a cookie of `domain` (a leading dot allowed).
[[nodiscard]] bool CookieDomainMatches(const QString &domain, const QString &host);

// Whether an answer with this status and reason phrase refuses a request as too large: 431
// always, 400 and 413 when the phrase says "too large" (the headers, not a body, were too
// much for the server).
[[nodiscard]] bool RefusedAsTooLarge(int status, const QString &reasonPhrase);
