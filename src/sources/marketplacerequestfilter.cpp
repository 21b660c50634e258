/*
 * Blocks every browser request whose address is outside a list of marketplace hosts.
 * interceptRequest only asks the static allows, which can also be called without a browser.
 * MarketplaceHosts builds the list from the settings.
 */
#include "marketplacerequestfilter.h"

#include <QWebEngineUrlRequestInfo>

MarketplaceRequestFilter::MarketplaceRequestFilter(const QStringList &hosts, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), m_hosts(hosts)
{}

void MarketplaceRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (!allows(m_hosts, info.requestUrl()))
        info.block(true);
}

bool MarketplaceRequestFilter::allows(const QStringList &hosts, const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // These schemes name no host, so they pass before any host check; every other scheme but http
    // and https is refused below.
    if (scheme == u"data" || scheme == u"blob" || scheme == u"about")
        return true;
    const bool https = scheme == u"https";
    if (!https && scheme != u"http")
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    const int port = url.port(https ? 443 : 80);
    for (const QString &entry : hosts) {
        // The port a host value may carry, as the settings write it.
        const QUrl allowed(QStringLiteral("http://") + entry.trimmed());
        const QString allowedHost = allowed.host().toLower();
        if (allowedHost.isEmpty())
            continue;
        if (allowed.port() != -1 && allowed.port() != port)
            continue;
        // The dot before the entry keeps "xexample.com" from matching an entry "example.com",
        // while "a.example.com" does match.
        if (host == allowedHost || host.endsWith(QLatin1Char('.') + allowedHost))
            return true;
    }
    return false;
}

QStringList MarketplaceHosts(const AppSettings &settings)
{
    QStringList hosts{settings.TaobaoDomain, settings.TmallDomain, settings.TaobaoItemHost,
                      settings.TmallItemHost};
    hosts += settings.MarketplaceAssetDomains.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return hosts;
}
