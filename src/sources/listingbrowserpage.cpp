#include "listingbrowserpage.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <memory>

ListingBrowserPage::ListingBrowserPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{}

QString ListingBrowserPage::loadDocument(const QUrl &url, int timeoutMs)
{
    // Shared with the callbacks, which may come after this call gave up waiting.
    struct Wait
    {
        QEventLoop loop;
        bool finished = false;
        bool ok = false;
        bool read = false;
        QString html;
    };
    const auto wait = std::make_shared<Wait>();
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &wait->loop, &QEventLoop::quit);
    const QMetaObject::Connection finished =
        connect(this, &QWebEnginePage::loadFinished, &wait->loop, [wait](bool ok) {
            wait->finished = true;
            wait->ok = ok;
            wait->loop.quit();
        });
    load(url);
    limit.start(timeoutMs);
    wait->loop.exec();
    disconnect(finished);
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
