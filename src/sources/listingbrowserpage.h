#pragma once

#include "sources/quietscriptpage.h"

#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;

// The hidden browser page that loads the listing pages of the mall flagship shops, whose
// items only appear once the page's scripts have run. It is never shown, and script dialogs
// are answered without a window. Each document is loaded in a fresh page of its own, with the
// same profile and request filter, which is thrown away once the document is read, has failed
// or was given up, with everything its scripts still do.
class ListingBrowserPage final : public QuietScriptPage
{
    Q_OBJECT

public:
    explicit ListingBrowserPage(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~ListingBrowserPage() override;

    // Loads `url`, letting the event loop run meanwhile, and returns the document element's
    // inner HTML. A load that fails, does not finish within `timeoutMs`, is not read within
    // ReadTimeoutMs after, floods dialogs, is given up, or whose page process ends or passes
    // the memory bound gives an empty text.
    QString loadDocument(const QUrl &url, int timeoutMs = DocumentTimeoutMs);

    // Gives up the load under way: loadDocument returns an empty text at once, and its page
    // is thrown away. Without a load under way it does nothing.
    void abandonLoad();

    // The page of the document under way; none between loads.
    QWebEnginePage *documentPage() const { return m_document; }

    // Why the last load ended without a document when its page process died or passed the
    // memory bound: the message that ends the search. Empty otherwise.
    QString processFailure() const { return m_processFailure; }

    // Loads of this page reach only `hosts` (see MarketplaceRequestFilter); every host when
    // never set.
    void setAllowedHosts(const QStringList &hosts);

    // The page process may hold this much memory while it loads; past it, it is ended.
    void setMemoryBound(qint64 bytes) { m_memoryBound = bytes; }
    qint64 memoryBound() const { return m_memoryBound; }

    static constexpr int DocumentTimeoutMs = 30000;
    static constexpr int ReadTimeoutMs = 5000;
    static constexpr qint64 DefaultMemoryBound = qint64(1024) * 1024 * 1024;
    static constexpr int MemoryCheckMs = 100;

signals:
    // An answer refused a request of the page as too large (see RefusedAsTooLarge).
    void refusedAsTooLarge(const QUrl &url);

private:
    struct Wait;

    std::weak_ptr<Wait> m_wait;
    QPointer<QWebEnginePage> m_document;
    QString m_processFailure;
    qint64 m_memoryBound = DefaultMemoryBound;
    QWebEngineUrlRequestInterceptor *m_filter = nullptr;
};

// The "name=value; ..." text of the cookies in `cookies` (oldest first) that a request to
// `address` carries: the newest of them that fit in 1000 bytes, at most 50.
QString CookieTextFor(const QList<QNetworkCookie> &cookies, const QUrl &address);

// The resident memory of the process `pid` in bytes; -1 when it cannot be read.
qint64 ProcessMemoryBytes(qint64 pid);
