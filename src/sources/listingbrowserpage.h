#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

// The hidden browser page that loads the listing pages of the mall flagship shops, whose
// items only appear once the page's scripts have run. It is never shown, and the dialogs that
// pages' scripts raise are answered without a window.
class ListingBrowserPage final : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit ListingBrowserPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // Loads `url`, letting the event loop run meanwhile, and returns the document element's
    // inner HTML. A load that fails, or does not finish within `timeoutMs`, gives an empty
    // text.
    QString loadDocument(const QUrl &url, int timeoutMs = DocumentTimeoutMs);

    static constexpr int DocumentTimeoutMs = 30000;

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;
};

// The "name=value; ..." text of the cookies in `cookies` that a request to `address` carries,
// or an empty text when there are none or the text is longer than 1000 characters.
QString CookieTextFor(const QList<QNetworkCookie> &cookies, const QUrl &address);
