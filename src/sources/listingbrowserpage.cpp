#include "listingbrowserpage.h"

#include "support/cappedcookiejar.h"
#include "sources/marketplacerequestfilter.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebEngineLoadingInfo>

#if defined(Q_OS_WIN)
#include <psapi.h>
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <signal.h>
#include <unistd.h>
#endif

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

// Ends a page process that will not stop by itself.
void endProcess(qint64 pid)
{
    if (pid <= 0)
        return;
#if defined(Q_OS_WIN)
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#elif defined(Q_OS_UNIX)
    ::kill(pid_t(pid), SIGKILL);
#endif
}

// Whether the process `pid` has ended; false where that cannot be told.
bool processEnded(qint64 pid)
{
#if defined(Q_OS_WIN)
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return true;
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
#elif defined(Q_OS_LINUX)
    // Gone, or a zombie that holds no memory any more.
    return ProcessMemoryBytes(pid) <= 0;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

QString memoryBoundMessage(qint64 bound)
{
    return QStringLiteral("店铺页面占用的内存超过 %1 MB,已停止搜索.已找到的商品保留在列表中.")
        .arg(bound / (1024 * 1024));
}

const QString ProcessEndedMessage =
    QStringLiteral("店铺页面的进程意外结束,已停止搜索.已找到的商品保留在列表中.");

} // namespace

qint64 ProcessMemoryBytes(qint64 pid)
{
    if (pid <= 0)
        return -1;
#if defined(Q_OS_WIN)
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return -1;
    PROCESS_MEMORY_COUNTERS counters{};
    const BOOL read = K32GetProcessMemoryInfo(process, &counters, sizeof counters);
    CloseHandle(process);
    return read ? qint64(counters.WorkingSetSize) : -1;
#elif defined(Q_OS_LINUX)
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.read(256).split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    return ok ? pages * sysconf(_SC_PAGESIZE) : -1;
#else
    return -1;
#endif
}

// Shared with the callbacks, which may come after loadDocument gave up waiting.
struct ListingBrowserPage::Wait
{
    QEventLoop loop;
    bool started = false;
    bool finished = false;
    bool ok = false;
    bool read = false;
    bool givenUp = false; // abandoned, flooded, or its process ended
    bool ownerGone = false;
    bool processSeen = false;
    QString html;

    void giveUp()
    {
        givenUp = true;
        loop.quit();
    }
};

ListingBrowserPage::ListingBrowserPage(QWebEngineProfile *profile, QObject *parent)
    : QuietScriptPage(profile, parent)
{}

ListingBrowserPage::~ListingBrowserPage()
{
    // A load still waiting returns with nothing rather than into a page that is gone.
    if (const auto wait = m_wait.lock()) {
        wait->ownerGone = true;
        wait->giveUp();
    }
}

void ListingBrowserPage::setAllowedHosts(const QStringList &hosts)
{
    delete m_filter;
    m_filter = new MarketplaceRequestFilter(hosts, this);
    setUrlRequestInterceptor(m_filter);
}

QString ListingBrowserPage::loadDocument(const QUrl &url, int timeoutMs)
{
    m_processFailure.clear();
    const auto wait = std::make_shared<Wait>();
    m_wait = wait;
    // Each document gets a page of its own, which goes with whatever its scripts still do;
    // a page once used would bring its last document back before the next.
    const QPointer<QuietScriptPage> page = new QuietScriptPage(profile(), this);
    m_document = page;
    if (m_filter)
        page->setUrlRequestInterceptor(m_filter);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &wait->loop, &QEventLoop::quit);
    connect(page, &QWebEnginePage::loadingChanged, page,
            [this, wait, url](const QWebEngineLoadingInfo &info) {
                if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                    info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                    RefusedAsTooLarge(info.errorCode(), info.errorString()))
                    emit refusedAsTooLarge(info.url());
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
    connect(page, &QuietScriptPage::scriptDialogFlood, page, [wait] { wait->giveUp(); });
    connect(page, &QWebEnginePage::renderProcessTerminated, page, [this, wait] {
        if (m_processFailure.isEmpty())
            m_processFailure = ProcessEndedMessage;
        wait->giveUp();
    });
    // A page's scripts may allocate without end; the process that runs them is watched.
    QTimer memoryWatch;
    memoryWatch.setInterval(MemoryCheckMs);
    connect(&memoryWatch, &QTimer::timeout, page, [this, wait, page] {
        const qint64 pid = page->renderProcessPid();
        // A process that dies before its page is shown in it is reported by nobody else.
        if ((pid > 0 && processEnded(pid)) || (pid == 0 && wait->processSeen)) {
            if (m_processFailure.isEmpty())
                m_processFailure = ProcessEndedMessage;
            wait->giveUp();
            return;
        }
        wait->processSeen = wait->processSeen || pid > 0;
        if (ProcessMemoryBytes(pid) <= m_memoryBound)
            return;
        m_processFailure = memoryBoundMessage(m_memoryBound);
        endProcess(pid);
        wait->giveUp();
    });
    memoryWatch.start();

    page->load(url);
    limit.start(timeoutMs);
    if (!wait->givenUp)
        wait->loop.exec();
    if (page && wait->finished && wait->ok && !wait->givenUp) {
        const std::weak_ptr<Wait> reader = wait;
        page->runJavaScript(QStringLiteral("document.documentElement.innerHTML"),
                            [reader](const QVariant &value) {
                                if (const auto shared = reader.lock()) {
                                    shared->read = true;
                                    shared->html = value.toString();
                                    shared->loop.quit();
                                }
                            });
        if (!wait->read && !wait->givenUp) {
            // A loaded page answers at once unless its scripts keep it busy.
            limit.start(qMin(timeoutMs, ReadTimeoutMs));
            wait->loop.exec();
        }
    }
    memoryWatch.stop();
    delete page.data();
    if (wait->ownerGone)
        return {};
    m_document = nullptr;
    return wait->read && !wait->givenUp ? wait->html : QString();
}

void ListingBrowserPage::abandonLoad()
{
    if (const auto wait = m_wait.lock())
        wait->giveUp();
}

QString CookieTextFor(const QList<QNetworkCookie> &cookies, const QUrl &address)
{
    const QString host = address.host().toLower();
    const QString path = address.path().isEmpty() ? QStringLiteral("/") : address.path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> matching;
    for (const QNetworkCookie &cookie : cookies) {
        if (!CookieDomainMatches(cookie.domain(), host))
            continue;
        if (!cookie.path().isEmpty() && !path.startsWith(cookie.path()))
            continue;
        if (cookie.isSecure() && address.scheme() != QLatin1String("https"))
            continue;
        if (!cookie.isSessionCookie() && cookie.expirationDate() < now)
            continue;
        matching.append(cookie);
    }
    // The designed look-up read into a buffer of 1001 bytes; what a shop set last counts most.
    QStringList pairs;
    for (const QNetworkCookie &cookie : NewestCookiesWithin(matching, 50, 1000))
        pairs << QString::fromUtf8(cookie.name() + '=' + cookie.value());
    return pairs.join(QStringLiteral("; "));
}
