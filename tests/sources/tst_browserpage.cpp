/*
 * Tests the hidden listing page, the browser window and the cookies they share, against pages that
 * a hostile shop serves over loopback. Each test builds a DialogSearch, which starts a loopback
 * shop, points one marketplace domain of the settings at it and opens the add-address dialog with
 * a timer that records every process the hidden page runs in. The tests then serve pages with
 * scripts that call other hosts, spin, allocate, open script dialogs or set many cookies. They
 * drive the dialog's click and timer slots directly and check the prompts, the listed lines, the
 * requests the shop saw and whether the page processes ended. The filter, cookie-text and
 * cookie-size checks run on the same loopback shop or on the pure helpers.
 */
#include "listingfixtures.h"
#include "recordingprompt.h"
#include "sources/listingbrowserpage.h"
#include "sources/marketplacerequestfilter.h"
#include "sources/shopsearch.h"
#include "sources/tfrmformaddurl.h"
#include "storefixture.h"
#include "testhttpserver.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <memory>

#if defined(Q_OS_UNIX)
#include <signal.h>
#endif

using namespace Qt::StringLiterals;

// The hidden listing page, the browser window and the cookies they leave, against pages that
// a hostile shop serves over loopback.

namespace {

// The first flagship page (three items, and a mark that asks for page 2) with `script` added.
QByteArray flagshipPageWith(const QByteArray &script)
{
    // The fixture's listing markup is left as it is, so the search still reads three items from
    // it.
    QByteArray page = fixture(u"mall_flagship_three_pages/1.htm"_s);
    // Every closing body tag gets the script, so it runs after the items have been parsed and
    // while the page is being read.
    page.replace("</body>", "<script>" + script + "</script></body>");
    return page;
}

// The _URL box holds one address per line. Splitting empty text would give one empty string, so
// empty text gives an empty list and a count of 0.
QStringList listLines(QWidget *dialog)
{
    const QString text = dialog->findChild<QPlainTextEdit *>(u"_URL"_s)->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(u'\n');
}

// Ends a page process from outside, as a crash or the system would.
void killProcess(qint64 pid)
{
#if defined(Q_OS_UNIX)
    // A pid of 0 or below would make kill signal a process group or every process, so only a real
    // pid is ended.
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
#else
    Q_UNUSED(pid);
    // On other systems the tests that end processes are skipped rather than left waiting for a
    // crash that never comes.
    QSKIP("ends processes on Unix only");
#endif
}

// The resident memory of the process `pid` in bytes, -1 when there is no such process.
qint64 residentBytes(qint64 pid)
{
    // The second field of /proc/<pid>/statm counts resident pages, here taken as 4096 bytes each.
    QFile statm(u"/proc/%1/statm"_s.arg(pid));
    if (pid <= 0 || !statm.open(QIODevice::ReadOnly))
        return -1;
    // A statm file with fewer than two fields gives an empty value, which parses to 0 bytes rather
    // than -1.
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}

// Gone means /proc no longer has a readable statm for the pid.
bool processGone(qint64 pid)
{
    return residentBytes(pid) < 0;
}

// A dialog searching the loopback shop, of the shop type given, for the group 3.
struct DialogSearch
{
    // Its own store folder and database, removed with the struct.
    StoreFixture store{u"browserpage"_s};
    TestHttpServer shop;
    AppSettings settings;
    std::unique_ptr<TfrmFormAddURL> dialog;
    QSet<qint64> pagePids; // every process the hidden page ran in
    QTimer pidWatch;

    explicit DialogSearch(int shopType)
    {
        // Without a listening shop no test can run, so the whole run stops here.
        if (!shop.start())
            qFatal("the loopback shop does not listen");
        // Only the domain of the chosen shop type names the loopback shop, so the request filter
        // lets loopback through at that port alone.
        if (shopType == ShopTypeMallFlagship)
            settings.TmallDomain = shop.hostAndPort();
        else
            settings.TaobaoDomain = shop.hostAndPort();
        dialog =
            std::make_unique<TfrmFormAddURL>(store.db(), settings, nullptr, store.programFolder());
        // Group tag 3 is given to whatever the search finds.
        dialog->setGroupTag(3);
        dialog->show();
        // The combo index is set straight to the shop type value, so the combo's order must match
        // the ShopType constants.
        dialog->findChild<QComboBox *>(u"_Type"_s)->setCurrentIndex(shopType);
        dialog->findChild<QLineEdit *>(u"_TaobaoURL"_s)
            ->setText(u"http://"_s + shop.hostAndPort() + u"/shop.htm"_s);
        // The processes come and go with the loads: looked at often enough to see each.
        pidWatch.setInterval(10);
        // Pids are only added, never removed, so pagePids keeps each process from every load seen
        // during the fixture's life. The lambda captures this, so the timer must stop before the
        // struct goes away, which its destruction as a member ensures.
        QObject::connect(&pidWatch, &QTimer::timeout, &pidWatch, [this] {
            if (const qint64 pid = documentPid(); pid > 0)
                pagePids.insert(pid);
        });
        pidWatch.start();
    }

    ListingBrowserPage *page() const { return dialog->browserPage(); }
    // Waits until the page asked for has been read and its search has moved on.
    bool waitForPage(int timeoutMs = 60000)
    {
        // WaitForListingPage gets the dialog's shop search, which both the button and the timer
        // slot move on.
        return WaitForListingPage(dialog->shopSearch(), timeoutMs);
    }
    // The process of the document the hidden page loads; 0 between loads.
    qint64 documentPid() const
    {
        // No document page between loads, so the watch sees 0 and records nothing.
        const QWebEnginePage *document = page()->documentPage();
        return document ? document->renderProcessPid() : 0;
    }
    QTimer *timer() const { return dialog->shopSearch()->pageTimer(); }
    bool panelShown() const
    {
        // isVisibleTo the dialog tests the panel's own shown state, whatever the dialog's state on
        // screen.
        return dialog->findChild<QFrame *>(u"_ProcessPanel"_s)->isVisibleTo(dialog.get());
    }
    // Each load of a listing page asks for /search.htm once, so the count tells which page of the
    // search is loading.
    int listingRequests() const
    {
        int count = 0;
        for (const TestHttpServer::Request &request : shop.requests())
            count += request.path == u"/search.htm" ? 1 : 0;
        return count;
    }
    // Opens the program's browser window at `path` of the shop.
    QWebEngineView *openWindow(const QString &path)
    {
        // The label's click handler opens the address it finds in its tooltip, so the tooltip is
        // set first.
        dialog->findChild<QLabel *>(u"RzURLLabel1"_s)->setToolTip(shop.url(path).toString());
        dialog->RzURLLabel1Click();
        return dialog->browserWindow();
    }
};

// Names run c0 up to c<count-1> in the order made, so tests can tell oldest from newest by the
// number. With count 3 and valueSize 8, c0 is "vvvvvvvv" for .shop.example at path /.
QList<QNetworkCookie> numberedCookies(int count, int valueSize)
{
    QList<QNetworkCookie> cookies;
    for (int i = 0; i < count; ++i) {
        QNetworkCookie cookie("c" + QByteArray::number(i), QByteArray(valueSize, 'v'));
        cookie.setDomain(u".shop.example"_s);
        cookie.setPath(u"/"_s);
        cookies.append(cookie);
    }
    return cookies;
}

// "c0=v; c1=v" gives c0 and c1. Only the text before the first equals sign is kept.
QStringList cookieNames(const QString &text)
{
    QStringList names;
    for (const QString &pair : text.split(u"; "_s, Qt::SkipEmptyParts))
        names << pair.section(u'=', 0, 0);
    return names;
}

} // namespace

class TestBrowserPage : public QObject
{
    Q_OBJECT

private slots:
    // Several tests measure or watch processes through /proc, so the whole class is skipped where
    // it is absent.
    void initTestCase()
    {
        if (!QFile::exists(u"/proc/self/statm"_s))
            QSKIP("reads the memory of processes where /proc shows it");
    }
    void requestFilterAllowsTheMarketplaceOnly_data();
    void requestFilterAllowsTheMarketplaceOnly();
    void cookieTextKeepsTheNewest_data();
    void cookieTextKeepsTheNewest();
    void hiddenPageReachesOnlyTheMarketplace_data();
    void hiddenPageReachesOnlyTheMarketplace();
    void pageProcessEndsTheSearch_data();
    void pageProcessEndsTheSearch();
    void dialogLoopEndsItsLoad();
    void browserWindowClosesWhateverItsPageDoes();
    void cookiesAPageSetsAreBounded();
    void shopAnswersCookiesAreCapped();
    void tooLargeRefusalDropsTheHostsCookies_data();
    void tooLargeRefusalDropsTheHostsCookies();
};

// The rows check the host against a dot boundary, the scheme against a short list, and for
// loopback the exact port of the settings.
void TestBrowserPage::requestFilterAllowsTheMarketplaceOnly_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("shop of the mall domain") << u"https://shop1.tmall.com/search.htm"_s << true;
    QTest::newRow("the domain itself") << u"http://tmall.com/"_s << true;
    QTest::newRow("item host") << u"http://item.taobao.com/item.htm?id=1"_s << true;
    QTest::newRow("letter case") << u"HTTPS://SHOP1.TMALL.COM/x"_s << true;
    QTest::newRow("a name that only ends alike") << u"http://eviltmall.com/"_s << false;
    QTest::newRow("the domain inside another") << u"http://tmall.com.evil.example/"_s << false;
    QTest::newRow("another host") << u"http://evil.example/beacon"_s << false;
    // 8080 is the port the test function puts in the settings.
    QTest::newRow("loopback of the settings") << u"http://127.0.0.1:8080/search.htm"_s << true;
    QTest::newRow("loopback at another port") << u"http://127.0.0.1:8081/beacon"_s << false;
    // Without a port the default 80 applies, which differs from 8080.
    QTest::newRow("loopback at the default port") << u"http://127.0.0.1/beacon"_s << false;
    QTest::newRow("local file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("ftp") << u"ftp://shop1.tmall.com/"_s << false;
    QTest::newRow("web socket") << u"ws://shop1.tmall.com/"_s << false;
    QTest::newRow("the marketplace's scripts and pictures")
        << u"https://g.alicdn.com/shop/search.js"_s << true;
    QTest::newRow("data") << u"data:text/html,x"_s << true;
    QTest::newRow("about") << u"about:blank"_s << true;
}

void TestBrowserPage::requestFilterAllowsTheMarketplaceOnly()
{
    QFETCH(QString, address);
    QFETCH(bool, allowed);

    AppSettings settings;
    // Only this domain names loopback; the mall domain stays at its default.
    settings.TaobaoDomain = u"127.0.0.1:8080"_s;
    QCOMPARE(MarketplaceRequestFilter::allows(MarketplaceHosts(settings), QUrl(address)), allowed);
}

void TestBrowserPage::cookieTextKeepsTheNewest_data()
{
    // Each row has a list of cookies and the names that must and must not survive into the cookie
    // text.
    QTest::addColumn<QList<QNetworkCookie>>("cookies"); // oldest first
    QTest::addColumn<QStringList>("mustHave");
    QTest::addColumn<QStringList>("mustNotHave");

    // 160 cookies pass the 50-name bound, so the oldest are dropped and the newest ten are
    // checked.
    QTest::newRow("160 small cookies")
        << numberedCookies(160, 8) << QStringList{u"c159"_s, u"c150"_s} << QStringList{u"c0"_s};
    // Each c<n>=<400 v> pair is 404 bytes. Two pairs and a "; " make 810 bytes and fit in 1000,
    // while three make 1216 and do not, so only c58 and c59 are checked.
    QTest::newRow("60 large cookies")
        << numberedCookies(60, 400) << QStringList{u"c59"_s, u"c58"_s} << QStringList{u"c0"_s};
    QList<QNetworkCookie> oneTooLong = numberedCookies(3, 8);
    // A 2000-byte value cannot fit alone, so c2 is left out while the older two still fit.
    oneTooLong[2].setValue(QByteArray(2000, 'x'));
    QTest::newRow("the newest too long alone")
        << oneTooLong << QStringList{u"c0"_s, u"c1"_s} << QStringList{u"c2"_s};
    QTest::newRow("a few") << numberedCookies(3, 8) << QStringList{u"c0"_s, u"c1"_s, u"c2"_s}
                           << QStringList{};
}

void TestBrowserPage::cookieTextKeepsTheNewest()
{
    QFETCH(QList<QNetworkCookie>, cookies);
    QFETCH(QStringList, mustHave);
    QFETCH(QStringList, mustNotHave);

    const QString text = CookieTextFor(cookies, QUrl(u"http://shop.example/search.htm"_s));
    // The bound is on UTF-8 bytes; the failure message shows the character count.
    QVERIFY2(text.toUtf8().size() <= 1000, qPrintable(QString::number(text.size())));
    const QStringList names = cookieNames(text);
    QVERIFY(names.size() <= 50);
    for (const QString &name : mustHave)
        QVERIFY2(names.contains(name), qPrintable(name));
    for (const QString &name : mustNotHave)
        QVERIFY2(!names.contains(name), qPrintable(name));
    // Sent oldest first, as a browser sends them.
    QStringList sorted = names;
    // Sorted by the number after the letter, so c9 comes before c10, which a plain text sort would
    // not give.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.mid(1).toInt() < b.mid(1).toInt();
    });
    QCOMPARE(names, sorted);
}

void TestBrowserPage::hiddenPageReachesOnlyTheMarketplace_data()
{
    // In the script, OTHER stands for an address of another server on this machine.
    QTest::addColumn<QByteArray>("script");

    // An image, a fetch without CORS and a repeating beacon test loads now, loads later and loads
    // that fail quietly.
    QTest::newRow("requests to another host")
        << QByteArray("new Image().src = 'OTHER?image';"
                      "fetch('OTHER?fetch', {mode: 'no-cors'}).catch(function () {});"
                      "setInterval(function () { new Image().src = 'OTHER?later' + Date.now(); },"
                      " 20);");
    // After 300 ms the script never yields, so its process must be ended rather than left to
    // finish.
    QTest::newRow("a core kept busy once the page is read")
        << QByteArray("setTimeout(function () { for (;;) {} }, 300);");
}

void TestBrowserPage::hiddenPageReachesOnlyTheMarketplace()
{
    QFETCH(QByteArray, script);

    DialogSearch search(ShopTypeMallFlagship);
    RecordingPrompt prompt;
    // Another server on the same machine, at a port the settings do not name.
    TestHttpServer elsewhere;
    QVERIFY(elsewhere.start());
    // OTHER becomes the encoded address of /beacon on the other server.
    QByteArray page =
        flagshipPageWith(script.replace("OTHER", elsewhere.url(u"/beacon"_s).toEncoded()));
    // The search ends with this page.
    page.replace("<a class=\"page-cur\">1</a>", "");
    search.shop.serve(u"/search.htm"_s, page, "text/html; charset=utf-8");

    // No to the closing question, so the search ends without adding a source.
    prompt.answerNext(Prompt::Answer::No);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    // The closing prompt names the 3 items found.
    QCOMPARE(prompt.last().text, u"完成搜索,共搜索到 3 个符合条件的商品.是否马上加入下载源?"_s);
    QCOMPARE(listLines(search.dialog.get()).size(), 3);

    // The page read is thrown away with its scripts; nothing went elsewhere, then or later.
    QVERIFY(!search.pagePids.isEmpty());
    // Each process must exit within 15 s, so neither the beacon interval nor the busy loop can go
    // on after the page is read.
    for (const qint64 pid : std::as_const(search.pagePids))
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 15000);
    QStringList reached;
    for (const TestHttpServer::Request &request : elsewhere.requests())
        reached << QString::fromLatin1(request.query);
    QVERIFY2(reached.isEmpty(), qPrintable(reached.join(u' ')));
}

void TestBrowserPage::pageProcessEndsTheSearch_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("killed"); // the test ends the page's process itself
    QTest::addColumn<QString>("message");

    // Each turn keeps a 16 MiB array filled, so resident memory climbs without end until something
    // stops the page.
    QTest::newRow("allocating without end")
        << QByteArray("var kept = []; for (;;) { var a = new Uint8Array(16 << 20); a.fill(7);"
                      " kept.push(a); }")
        << false << u"店铺页面占用的内存超过 300 MB,已停止搜索.已找到的商品保留在列表中."_s;
    QTest::newRow("process killed")
        << QByteArray("for (;;) {}") << true
        << u"店铺页面的进程意外结束,已停止搜索.已找到的商品保留在列表中."_s;
}

void TestBrowserPage::pageProcessEndsTheSearch()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, killed);
    QFETCH(QString, message);

    DialogSearch search(ShopTypeMallFlagship);
    RecordingPrompt prompt;
    search.shop.serve(u"/search.htm"_s, fixture(u"mall_flagship_three_pages/1.htm"_s),
                      "text/html; charset=utf-8");
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    QCOMPARE(listLines(search.dialog.get()).size(), 3);
    // The active timer means the search is waiting to load page 2.
    QVERIFY(search.timer()->isActive());

    // Page 2 never finishes loading: its script runs inside the page.
    QByteArray hostile = fixture(u"mall_flagship_three_pages/2.htm"_s);
    hostile.replace("<body>", "<body><script>" + script + "</script>");
    search.shop.serve(u"/search.htm"_s, hostile, "text/html; charset=utf-8");
    // The 300 MB bound is set before page 2 loads, so it applies to page 2's process.
    search.page()->setMemoryBound(qint64(300) * 1024 * 1024);
    // Taken before page 2 loads, so page 1's process, still on its way out, is not mistaken for
    // page 2's.
    const QSet<qint64> firstPids = search.pagePids;
    int ticksOfPageTwo = 0;
    qint64 peak = 0;
    QTimer watch;
    watch.setInterval(50);
    connect(&watch, &QTimer::timeout, &watch, [&] {
        const qint64 pid = search.documentPid();
        // A pid of 0 gives -1, which leaves the peak as it was.
        const qint64 bytes = residentBytes(pid);
        peak = qMax(peak, bytes);
        // The machine is shared: a page past any bound ends here whatever the program does.
        const bool runaway = bytes > qint64(1536) * 1024 * 1024;
        // The process of page 2 once its script runs, not the one of page 1 on its way out.
        const bool pageTwo = search.listingRequests() == 2 && !firstPids.contains(pid);
        // Ticks are counted only while page 2's own process is alive and readable.
        ticksOfPageTwo += pageTwo && bytes > 0 ? 1 : 0;
        // At 50 ms a tick, the killed row ends the process about 500 ms after page 2's script
        // starts.
        if (runaway || (killed && ticksOfPageTwo == 10)) {
            killProcess(pid);
            if (killed)
                watch.stop();
        }
    });
    watch.start();
    // Calls the timer's slot at once rather than waiting for its interval, which starts the load
    // of page 2.
    search.dialog->_TimerTimer();
    // Allocation until the bound trips can be slow, hence the longer wait.
    QVERIFY(search.waitForPage(120000));
    watch.stop();

    QCOMPARE(prompt.last().caption, u"提示"_s);
    QCOMPARE(prompt.last().text, message);
    // After the stop the panel is hidden, the timer is stopped and the three items from page 1
    // stay.
    QVERIFY(!search.panelShown());
    QVERIFY(!search.timer()->isActive());
    QCOMPARE(listLines(search.dialog.get()).size(), 3);
    // Measured every 50 ms: a generous margin over the bound.
    QVERIFY2(peak < qint64(900) * 1024 * 1024, qPrintable(QString::number(peak >> 20)));
}

void TestBrowserPage::dialogLoopEndsItsLoad()
{
    DialogSearch search(ShopTypeMallFlagship);
    RecordingPrompt prompt;
    QByteArray looping = fixture(u"mall_flagship_three_pages/1.htm"_s);
    // Every alert opens a script dialog before any item is parsed, so the load must be ended by
    // the program.
    looping.replace("<body>", "<body><script>for (;;) alert(1);</script>");
    search.shop.serve(u"/search.htm"_s, looping, "text/html; charset=utf-8");
    prompt.answerNext(Prompt::Answer::No);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    // The closing prompt names 0 items, since the looping page gave none.
    QCOMPARE(prompt.last().text, u"完成搜索,共搜索到 0 个符合条件的商品.是否马上加入下载源?"_s);

    // The next search reads its page.
    search.shop.serve(u"/search.htm"_s, fixture(u"mall_flagship_three_pages/1.htm"_s),
                      "text/html; charset=utf-8");
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    QCOMPARE(listLines(search.dialog.get()).size(), 3);
    // Cancel ends the search the second click started.
    search.dialog->_Cancel2Click();
}

void TestBrowserPage::browserWindowClosesWhateverItsPageDoes()
{
    DialogSearch search(ShopTypeStandard);
    RecordingPrompt prompt;
    search.shop.serve(
        u"/looping.htm"_s,
        "<html><head><title>start</title></head><body><script>"
        "document.title = 'looping'; for (;;) alert('again');</script></body></html>");
    // openWindow returns the dialog's browser window, which shows the looping page.
    QWebEngineView *window = search.openWindow(u"/looping.htm"_s);
    QVERIFY(window);
    // The QPointer turns null once the window is destroyed, which is how closing is detected
    // below.
    QPointer<QWebEngineView> watched(window);

    // A script dialog held in a modal box would keep the window from closing.
    bool modalShown = false;
    QTimer watch;
    watch.setInterval(20);
    // Whenever any modal box shows, the test records it, ends the window's process and closes the
    // box, so a failing run does not hang.
    connect(&watch, &QTimer::timeout, &watch, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modalShown = true;
            if (watched)
                killProcess(watched->page()->renderProcessPid());
            modal->close();
        }
    });
    watch.start();
    // The title changes just before the loop, so a title of "looping" means the script has reached
    // its alerts.
    QTRY_VERIFY_WITH_TIMEOUT(modalShown || (watched && watched->title() == u"looping"), 20000);
    // A further 200 ms gives any alert box time to appear.
    QTest::qWait(200);
    QVERIFY(!modalShown);
    const qint64 pid = window->page()->renderProcessPid();
    QVERIFY(pid > 0);

    // Closing must destroy the window, clear the dialog's pointer to it and end its process, with
    // no box held open.
    window->close();
    QTRY_VERIFY(!watched);
    QVERIFY(!search.dialog->browserWindow());
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 15000);
    watch.stop();
    QVERIFY(!modalShown);
}

void TestBrowserPage::cookiesAPageSetsAreBounded()
{
    DialogSearch search(ShopTypeMallFlagship);
    RecordingPrompt prompt;
    TestHttpServer::Response many;
    many.body = "<html><body>ok</body></html>";
    // 160 cookies of 40-byte values, more than the cookie text may carry.
    for (int i = 0; i < 160; ++i)
        many.headers.append(
            {"Set-Cookie", "k" + QByteArray::number(i) + '=' + QByteArray(40, 'v') + "; Path=/"});
    search.shop.serve(u"/cookies.htm"_s, many);
    search.openWindow(u"/cookies.htm"_s);
    // Waits until the newest cookie is visible to the dialog's cookie lookup for the shop.
    QTRY_VERIFY_WITH_TIMEOUT(
        search.dialog->GetIECookie(search.shop.url(u"/"_s).toString()).contains(u"k159="_s), 20000);
    search.dialog->browserWindow()->close();

    QByteArray page = fixture(u"mall_flagship_three_pages/1.htm"_s);
    page.replace("<a class=\"page-cur\">1</a>", "");
    search.shop.serve(u"/search.htm"_s, page, "text/html; charset=utf-8");
    // Cleared so only the requests of this search are counted.
    search.shop.clearRequests();
    prompt.answerNext(Prompt::Answer::No);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    QCOMPARE(listLines(search.dialog.get()).size(), 3);
    QList<TestHttpServer::Request> listings;
    for (const TestHttpServer::Request &request : search.shop.requests()) {
        if (request.path == u"/search.htm")
            listings.append(request);
    }
    QCOMPARE(listings.size(), 1);
    const QByteArray cookie = listings.constFirst().header("Cookie");
    QVERIFY(cookie.contains("k159="));
    // Fewer than 50 separators means at most 50 cookies were sent.
    QVERIFY2(cookie.count("; ") < 50, cookie.constData());
    // The newest cookie is sent, while the whole header stays within 4096 bytes.
    QVERIFY(cookie.size() <= 4096);
}

void TestBrowserPage::shopAnswersCookiesAreCapped()
{
    DialogSearch search(ShopTypeStandard);
    RecordingPrompt prompt;
    // The first page sets 60 large cookies through the dialog's own HTTP client.
    TestHttpServer::Response first;
    first.body = fixture(u"standard_45_items_on_3_pages/1.htm"_s);
    first.contentType = "text/html; charset=utf-8";
    // 60 cookies of 400-byte values, over 24000 bytes in all, far past the 4096-byte header
    // checked below.
    for (int i = 0; i < 60; ++i)
        first.headers.append({"Set-Cookie", "big" + QByteArray::number(i) + '=' +
                                                QByteArray(400, 'v') + "; Path=/"});
    search.shop.serve(u"/search.htm"_s, first);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    // The first page lists 20 items; page 2 brings the total to 40.
    QCOMPARE(listLines(search.dialog.get()).size(), 20);

    search.shop.serve(u"/search.htm"_s, fixture(u"standard_45_items_on_3_pages/2.htm"_s),
                      "text/html; charset=utf-8");
    search.shop.clearRequests();
    search.dialog->_TimerTimer();
    QVERIFY(search.waitForPage());
    QCOMPARE(listLines(search.dialog.get()).size(), 40);
    QVERIFY(!search.shop.requests().isEmpty());
    // The first request after clearing is page 2's listing, which carries the cookies the first
    // answer set.
    const QByteArray cookie = search.shop.requests().constFirst().header("Cookie");
    QVERIFY(cookie.contains("big59="));
    QVERIFY2(cookie.size() <= 4096, QByteArray::number(cookie.size()).constData());
    search.dialog->_Cancel2Click();
}

void TestBrowserPage::tooLargeRefusalDropsTheHostsCookies_data()
{
    QTest::addColumn<int>("shopType");
    // Both the HTTP client and the hidden page must drop the host's cookies on this refusal.
    QTest::newRow("shop read over HTTP") << int(ShopTypeStandard);
    QTest::newRow("flagship shop read in the browser") << int(ShopTypeMallFlagship);
}

void TestBrowserPage::tooLargeRefusalDropsTheHostsCookies()
{
    QFETCH(int, shopType);

    DialogSearch search(shopType);
    RecordingPrompt prompt;
    TestHttpServer::Response verified;
    verified.body = "<html>ok</html>";
    verified.headers = {{"Set-Cookie", "verified=yes; Path=/"}};
    search.shop.serve(u"/verify.htm"_s, verified);
    // The cookie is set through the browser window, as a verification page would set it.
    search.openWindow(u"/verify.htm"_s);
    const QString address = search.shop.url(u"/search.htm"_s).toString();
    // Waits until the dialog's cookie lookup for the search address shows the window's cookie.
    QTRY_COMPARE_WITH_TIMEOUT(search.dialog->GetIECookie(address), u"verified=yes"_s, 20000);

    TestHttpServer::Response refused;
    // Status 431 refuses the request because its header fields are too large.
    refused.status = 431;
    refused.body = "Request Header Fields Too Large";
    search.shop.serve(u"/search.htm"_s, refused);
    // Only the flagship search is given an answer to its closing question beforehand.
    if (shopType == ShopTypeMallFlagship)
        prompt.answerNext(Prompt::Answer::No);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    // The refused page gives 0 items.
    QVERIFY2(prompt.last().text.contains(u"共搜索到 0 个"_s), qPrintable(prompt.last().text));
    // After the refusal the host's cookies are cleared, so the next request is not refused again
    // for the same header.
    QTRY_VERIFY_WITH_TIMEOUT(search.dialog->GetIECookie(address).isEmpty(), 10000);
}

int main(int argc, char *argv[])
{
    // The browser engine shares its drawing contexts; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The test object is run with the same arguments, so QTest options given on the command line
    // apply.
    QApplication app(argc, argv);
    TestBrowserPage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_browserpage.moc"
