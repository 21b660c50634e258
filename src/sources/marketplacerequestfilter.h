#pragma once

#include "support/appsettings.h"

#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

// Refuses every request of a page that goes to a host outside the marketplace, so a listing
// page's scripts reach nobody else: no beacons, no downloads from elsewhere, no local files.
class MarketplaceRequestFilter final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    // `hosts` as the settings hold them: a host, or a host with a port ("127.0.0.1:8080").
    explicit MarketplaceRequestFilter(const QStringList &hosts, QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // An http or https address of one of `hosts` or a host below it (a host with a port
    // matches that port only), or an address that reaches no host (data:, blob:, about:).
    [[nodiscard]] static bool allows(const QStringList &hosts, const QUrl &url);

private:
    QStringList m_hosts;
};

// The hosts of the marketplace that the settings name: its two domains, its item hosts and the
// domains its pages take their scripts and pictures from.
[[nodiscard]] QStringList MarketplaceHosts(const AppSettings &settings);
