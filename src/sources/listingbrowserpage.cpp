#include "listingbrowserpage.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineLoadingInfo>

#include <memory>

ListingBrowserPage::ListingBrowserPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{}

namespace {

// The engine writes an address back in its own form (a quote in the query escaped, a bare host
// given a path): compared decoded and without the fragment, both name the same page.
bool sameAddress(const QUrl &loaded, const QUrl &requested)
{
    const auto plain = [](const QUrl &url) {
        return QUrl::fromPercentEncoding(
            url.adjusted(QUrl::RemoveFragment | QUrl::StripTrailingSlash).toEncoded());
    };
    return plain(loaded) == plain(requested);
}

} // namespace

QString ListingBrowserPage::loadDocument(const QUrl &url, int timeoutMs)
{
    // Shared with the callbacks, which may come after this call gave up waiting.
    struct Wait
    {
        QEventLoop loop;
        bool started = false;
        bool finished = false;
        bool ok = false;
        bool read = false;
        QString html;
    };
    const auto wait = std::make_shared<Wait>();
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &wait->loop, &QEventLoop::quit);
    // A load given up on still ends later, failed or stopped: only the end of a load that
    // started at this address counts, or that late end would stand for this page.
    const QMetaObject::Connection loading =
        connect(this, &QWebEnginePage::loadingChanged, &wait->loop,
                [wait, url](const QWebEngineLoadingInfo &info) {
                    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                        if (sameAddress(info.url(), url))
                            wait->started = true;
                        return;
                    }
                    if (!wait->started || wait->finished)
                        return;
                    wait->finished = true;
                    wait->ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
                    wait->loop.quit();
                });
    load(url);
    limit.start(timeoutMs);
    wait->loop.exec();
    disconnect(loading);
    if (!wait->finished || !wait->ok) {
        triggerAction(QWebEnginePage::Stop);
        return {};
    }

    const std::weak_ptr<Wait> reader = wait;
    runJavaScript(QStringLiteral("document.documentElement.innerHTML"),
                  [reader](const QVariant &value) {
                      if (const auto shared = reader.lock()) {
                          shared->read = true;
                          shared->html = value.toString();
                          shared->loop.quit();
                      }
                  });
    if (!wait->read) {
        limit.start(timeoutMs);
        wait->loop.exec();
    }
    return wait->read ? wait->html : QString();
}

void ListingBrowserPage::javaScriptAlert(const QUrl &, const QString &) {}

bool ListingBrowserPage::javaScriptConfirm(const QUrl &, const QString &)
{
    return true;
}

bool ListingBrowserPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

void ListingBrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &,
                                                  int, const QString &)
{}

QString CookieTextFor(const QList<QNetworkCookie> &cookies, const QUrl &address)
{
    const QString host = address.host().toLower();
    const QString path = address.path().isEmpty() ? QStringLiteral("/") : address.path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList pairs;
    for (const QNetworkCookie &cookie : cookies) {
        QString domain = cookie.domain().toLower();
        if (domain.startsWith(QLatin1Char('.')))
            domain.remove(0, 1);
        if (host != domain && !host.endsWith(QLatin1Char('.') + domain))
            continue;
        if (!cookie.path().isEmpty() && !path.startsWith(cookie.path()))
            continue;
        if (cookie.isSecure() && address.scheme() != QLatin1String("https"))
            continue;
        if (!cookie.isSessionCookie() && cookie.expirationDate() < now)
            continue;
        pairs << QString::fromUtf8(cookie.name() + '=' + cookie.value());
    }
    const QString text = pairs.join(QStringLiteral("; "));
    // The designed look-up read into a buffer of 1001 bytes.
    return text.size() > 1000 ? QString() : text;
}
