#pragma once

#include "sources/quietscriptpage.h"
#include "sources/shopsearch.h"

#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;

// The hidden browser page that loads the listing pages of the mall flagship shops, whose
// items only appear once the page's scripts have run. It is never shown, and script dialogs
// are answered without a window. Each document is loaded in a fresh page of its own, with the
// same profile and request filter, which is thrown away once the document is read, has failed
// or was given up, with everything its scripts still do.
class ListingBrowserPage final : public QuietScriptPage, public ListingPageFetch
{
    Q_OBJECT

public:
    explicit ListingBrowserPage(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~ListingBrowserPage() override;

    // Starts loading `url`; loaded() follows once with the document element's inner HTML. A
    // load that fails, does not finish within `timeoutMs`, is not read within ReadTimeoutMs
    // after, floods dialogs, or whose page process ends or passes the memory bound gives an
    // empty text. A load still under way is given up first.
    void load(const QUrl &url, int timeoutMs = DocumentTimeoutMs);
    [[nodiscard]] bool isLoading() const { return m_load != nullptr; }

    // Gives up the load under way without a word: no loaded() comes for it, and its page is
    // thrown away. Without a load under way it does nothing.
    void abandonLoad();

    // The listing pages of a search, as the shop search asks for them: the document in lower
    // case (ASCII letters only), with the search's number.
    void fetch(const ListingRequest &request, Done done) override;
    void abandon() override { abandonLoad(); }

    // The page of the document under way; none between loads.
    [[nodiscard]] QWebEnginePage *documentPage() const { return m_document; }

    // Why the last load ended without a document when its page process died or passed the
    // memory bound: the message that ends the search. Empty otherwise.
    [[nodiscard]] QString processFailure() const { return m_processFailure; }

    // Loads of this page reach only `hosts` (see MarketplaceRequestFilter); every host when
    // never set.
    void setAllowedHosts(const QStringList &hosts);

    // The page process may hold this much memory while it loads; past it, it is ended.
    void setMemoryBound(qint64 bytes) { m_memoryBound = bytes; }
    [[nodiscard]] qint64 memoryBound() const { return m_memoryBound; }

    static constexpr int DocumentTimeoutMs = 30000;
    static constexpr int ReadTimeoutMs = 5000;
    static constexpr qint64 DefaultMemoryBound = qint64(1024) * 1024 * 1024;
    static constexpr int MemoryCheckMs = 100;

signals:
    // The load under way ended: the document's inner HTML, or an empty text.
    void loaded(const QString &html);
    // An answer refused a request of the page as too large (see RefusedAsTooLarge).
    void refusedAsTooLarge(const QUrl &url);

private:
    struct Load;

    void startLoad(const QUrl &url, int timeoutMs);
    void onLoadingChanged(const std::shared_ptr<Load> &load, const QWebEngineLoadingInfo &info);
    void readDocument(const std::shared_ptr<Load> &load);
    void checkProcess();
    void giveUp(const QString &processFailure);
    void finish(const QString &html);
    void dropLoad();

    std::shared_ptr<Load> m_load;
    QTimer m_limit;       // the load's time limit, then the read's
    QTimer m_memoryWatch; // the page process's memory, while a load is under way
    QPointer<QWebEnginePage> m_document;
    QString m_processFailure;
    qint64 m_memoryBound = DefaultMemoryBound;
    QWebEngineUrlRequestInterceptor *m_filter = nullptr;
    Done m_done;
    quint64 m_doneSerial = 0;
};

// The "name=value; ..." text of the cookies in `cookies` (oldest first) that a request to
// `address` carries: the newest of them that fit in 1000 bytes, at most 50.
[[nodiscard]] QString CookieTextFor(const QList<QNetworkCookie> &cookies, const QUrl &address);

// The resident memory of the process `pid` in bytes; -1 when it cannot be read.
[[nodiscard]] qint64 ProcessMemoryBytes(qint64 pid);
