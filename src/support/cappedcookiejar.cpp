#include "cappedcookiejar.h"

#include <algorithm>

CappedCookieJar::CappedCookieJar(QObject *parent) : QNetworkCookieJar(parent) {}

QList<QNetworkCookie> CappedCookieJar::cookiesForUrl(const QUrl &url) const
{
    const QList<QNetworkCookie> matching = QNetworkCookieJar::cookiesForUrl(url);
    if (matching.isEmpty())
        return matching;
    // The jar keeps its cookies oldest first, a replaced one moving to the end.
    QList<QNetworkCookie> byAge;
    for (const QNetworkCookie &cookie : allCookies()) {
        if (std::any_of(matching.begin(), matching.end(),
                        [&](const QNetworkCookie &m) { return m.hasSameIdentifier(cookie); }))
            byAge.append(cookie);
    }
    return NewestCookiesWithin(byAge, MaxCookiesPerRequest, MaxBytesPerRequest);
}

bool CappedCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    const bool added = QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
    QList<QNetworkCookie> cookies = allCookies();
    if (cookies.size() > MaxCookies) {
        cookies.remove(0, cookies.size() - MaxCookies);
        setAllCookies(cookies);
    }
    return added;
}

void CappedCookieJar::dropCookiesOf(const QString &host)
{
    QList<QNetworkCookie> cookies = allCookies();
    cookies.removeIf(
        [&](const QNetworkCookie &cookie) { return CookieDomainMatches(cookie.domain(), host); });
    setAllCookies(cookies);
}

QList<QNetworkCookie> NewestCookiesWithin(const QList<QNetworkCookie> &cookies, int maxCount,
                                          int maxBytes)
{
    QList<bool> taken(cookies.size(), false);
    int count = 0;
    qsizetype bytes = 0;
    for (qsizetype i = cookies.size() - 1; i >= 0 && count < maxCount; --i) {
        const QNetworkCookie &cookie = cookies.at(i);
        // "name=value", and the "; " that parts it from the next.
        const qsizetype size =
            cookie.name().size() + 1 + cookie.value().size() + (count > 0 ? 2 : 0);
        if (bytes + size > maxBytes)
            continue;
        bytes += size;
        ++count;
        taken[i] = true;
    }
    QList<QNetworkCookie> kept;
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        if (taken.at(i))
            kept.append(cookies.at(i));
    }
    return kept;
}

QList<QNetworkCookie> CookiesBeyondDomainCap(const QList<QNetworkCookie> &cookies,
                                             const QNetworkCookie &added)
{
    const auto plainDomain = [](const QNetworkCookie &cookie) {
        QString domain = cookie.domain().toLower();
        if (domain.startsWith(QLatin1Char('.')))
            domain.remove(0, 1);
        return domain;
    };
    const QString domain = plainDomain(added);
    QList<QNetworkCookie> ofDomain;
    for (const QNetworkCookie &cookie : cookies) {
        if (plainDomain(cookie) == domain)
            ofDomain.append(cookie);
    }
    const QList<QNetworkCookie> kept = NewestCookiesWithin(ofDomain, 50, 4096);
    if (kept.size() == ofDomain.size())
        return {};
    QList<QNetworkCookie> beyond;
    for (const QNetworkCookie &cookie : std::as_const(ofDomain)) {
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const QNetworkCookie &k) { return k.hasSameIdentifier(cookie); }))
            beyond.append(cookie);
    }
    return beyond;
}

bool CookieDomainMatches(const QString &domain, const QString &host)
{
    QString plain = domain.toLower();
    if (plain.startsWith(QLatin1Char('.')))
        plain.remove(0, 1);
    const QString name = host.toLower();
    return !plain.isEmpty() && (name == plain || name.endsWith(QLatin1Char('.') + plain));
}

bool RefusedAsTooLarge(int status, const QString &reasonPhrase)
{
    if (status == 431)
        return true;
    return (status == 400 || status == 413) &&
           reasonPhrase.contains(QStringLiteral("too large"), Qt::CaseInsensitive);
}
