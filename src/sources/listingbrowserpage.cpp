#include "listingbrowserpage.h"

#include "sources/listingparsers.h"
#include "sources/marketplacerequestfilter.h"
#include "support/cappedcookiejar.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebEngineLoadingInfo>

#if defined(Q_OS_WIN)
// psapi.h builds on what windows.h declares.
#include <windows.h>

#include <psapi.h>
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

// The load under way. The callbacks of its page hold it weakly: one that comes after the load
// has ended, or after this page is gone, finds nothing and does nothing.
struct ListingBrowserPage::Load
{
    QUrl url;
    int timeoutMs = 0;
    QPointer<QuietScriptPage> page;
    bool started = false;  // the engine began loading the address asked for
    bool finished = false; // it finished; the document is being read
    bool processSeen = false;
};

ListingBrowserPage::ListingBrowserPage(QWebEngineProfile *profile, QObject *parent)
    : QuietScriptPage(profile, parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { finish({}); });
    m_memoryWatch.setInterval(MemoryCheckMs);
    connect(&m_memoryWatch, &QTimer::timeout, this, &ListingBrowserPage::checkProcess);
}

ListingBrowserPage::~ListingBrowserPage()
{
    // The page under way goes before the profile it uses, and nobody hears of its end.
    m_done = {};
    if (const std::shared_ptr<Load> load = std::exchange(m_load, nullptr))
        delete load->page.data();
}

void ListingBrowserPage::setAllowedHosts(const QStringList &hosts)
{
    delete m_filter;
    m_filter = new MarketplaceRequestFilter(hosts, this);
    setUrlRequestInterceptor(m_filter);
}

void ListingBrowserPage::load(const QUrl &url, int timeoutMs)
{
    dropLoad();
    startLoad(url, timeoutMs);
}

void ListingBrowserPage::startLoad(const QUrl &url, int timeoutMs)
{
    m_processFailure.clear();
    const auto load = std::make_shared<Load>();
    load->url = url;
    load->timeoutMs = timeoutMs;
    m_load = load;
    // Each document gets a page of its own, which goes with whatever its scripts still do;
    // a page once used would bring its last document back before the next.
    auto *page = new QuietScriptPage(profile(), this);
    load->page = page;
    m_document = page;
    if (m_filter)
        page->setUrlRequestInterceptor(m_filter);
    const std::weak_ptr<Load> weak = load;
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this, weak](const QWebEngineLoadingInfo &info) {
                if (const std::shared_ptr<Load> current = weak.lock())
                    onLoadingChanged(current, info);
            });
    connect(page, &QuietScriptPage::scriptDialogFlood, this, [this, weak] {
        if (!weak.expired())
            giveUp({});
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, weak] {
        if (!weak.expired())
            giveUp(ProcessEndedMessage);
    });
    // A page's scripts may allocate without end; the process that runs them is watched.
    m_memoryWatch.start();
    page->load(url);
    m_limit.start(timeoutMs);
}

void ListingBrowserPage::onLoadingChanged(const std::shared_ptr<Load> &load,
                                          const QWebEngineLoadingInfo &info)
{
    if (load != m_load)
        return;
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
        info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
        RefusedAsTooLarge(info.errorCode(), info.errorString()))
        emit refusedAsTooLarge(info.url());
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        if (sameAddress(info.url(), load->url))
            load->started = true;
        return;
    }
    if (!load->started || load->finished)
        return;
    load->finished = true;
    if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus || !load->page) {
        finish({});
        return;
    }
    // A loaded page answers at once unless its scripts keep it busy.
    m_limit.start(qMin(load->timeoutMs, ReadTimeoutMs));
    readDocument(load);
}

void ListingBrowserPage::readDocument(const std::shared_ptr<Load> &load)
{
    if (load != m_load || !load->page)
        return;
    const std::weak_ptr<Load> weak = load;
    load->page->runJavaScript(QStringLiteral("document.documentElement.innerHTML"),
                              [this, weak](const QVariant &value) {
                                  const std::shared_ptr<Load> current = weak.lock();
                                  if (current && current == m_load)
                                      finish(value.toString());
                              });
}

void ListingBrowserPage::checkProcess()
{
    const std::shared_ptr<Load> load = m_load;
    if (!load || !load->page)
        return;
    const qint64 pid = load->page->renderProcessPid();
    // A process that dies before its page is shown in it is reported by nobody else.
    if ((pid > 0 && processEnded(pid)) || (pid == 0 && load->processSeen)) {
        giveUp(ProcessEndedMessage);
        return;
    }
    load->processSeen = load->processSeen || pid > 0;
    if (ProcessMemoryBytes(pid) <= m_memoryBound)
        return;
    m_processFailure = memoryBoundMessage(m_memoryBound);
    endProcess(pid);
    giveUp({});
}

void ListingBrowserPage::giveUp(const QString &processFailure)
{
    if (m_processFailure.isEmpty())
        m_processFailure = processFailure;
    finish({});
}

void ListingBrowserPage::finish(const QString &html)
{
    if (!m_load)
        return;
    const Done done = std::exchange(m_done, {});
    dropLoad();
    emit loaded(html);
    if (done)
        done({m_doneSerial, LowerAsciiLetters(html), m_processFailure});
}

void ListingBrowserPage::dropLoad()
{
    m_done = {};
    const std::shared_ptr<Load> load = std::exchange(m_load, nullptr);
    if (!load)
        return;
    m_limit.stop();
    m_memoryWatch.stop();
    // Thrown away with its scripts; not inside one of its own signals.
    if (load->page)
        load->page->deleteLater();
    m_document = nullptr;
}

void ListingBrowserPage::abandonLoad()
{
    dropLoad();
}

void ListingBrowserPage::fetch(const ListingRequest &request, Done done)
{
    dropLoad();
    m_done = std::move(done);
    m_doneSerial = request.serial;
    // The shop's address and keyword travel only as the encoded query of this address.
    startLoad(request.url(), DocumentTimeoutMs);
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
    // A cookie text over 1000 bytes counts as none; what a shop set last counts most.
    QStringList pairs;
    for (const QNetworkCookie &cookie : NewestCookiesWithin(matching, 50, 1000))
        pairs << QString::fromUtf8(cookie.name() + '=' + cookie.value());
    return pairs.join(QStringLiteral("; "));
}
