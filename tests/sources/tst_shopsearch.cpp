/*
 * Tests ShopSearch against a loopback TestHttpServer that serves fixture pages, and against
 * LateFetch, which holds mall flagship pages back until the test hands them over. SearchFixture
 * points both shop domain settings at the server, builds the search, and writes what its signals
 * report into found, ends and endedSignals. Each test starts a search, turns the event loop until
 * isRunning or isLoading changes, then compares the requests the server saw with what the search
 * reported. The serial a request carries is what lets a page from a replaced or cancelled search
 * be told apart and dropped.
 */
#include "listingfixtures.h"
#include "sources/shopsearch.h"
#include "support/httprequest.h"
#include "testhttpserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQueue>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The shop search without a window: its pages over loopback HTTP, its wait between pages, its
// end, and the pages that come for a search that is no longer the one running.

namespace {

// The replies of this thread's network manager that are still under way.
int repliesUnderWay()
{
    int count = 0;
    // Only replies that are children of the thread's manager are seen here.
    const QList<QNetworkReply *> replies =
        HttpRequest::threadManager()->findChildren<QNetworkReply *>();
    for (const QNetworkReply *reply : replies)
        count += reply->isRunning() ? 1 : 0;
    return count;
}

// A fetch whose answers come when the test hands them over, even after the search gave the
// fetch up: a page already on its way. A fetch nobody queued a page for fails the test.
class LateFetch final : public ListingPageFetch
{
public:
    // One fetch held back: the request as it was asked for, the callback to call, and the page
    // taken from the queue when the fetch came in.
    struct Pending
    {
        ListingRequest request;
        Done done;
        QString page;
    };

    void queue(const QString &page) { m_pages.enqueue(page); }

    // Pages are handed out in the order fetches arrive, not in the order the test answers them.
    void fetch(const ListingRequest &request, Done done) override
    {
        if (m_pages.isEmpty()) {
            // qFail records the failure and returns here, so the fetch is never answered.
            QTest::qFail("a page was fetched that nobody queued", __FILE__, __LINE__);
            return;
        }
        pending.append({request, std::move(done), m_pages.dequeue()});
    }
    // Only counts; the fetch stays in pending, so answer can still deliver it afterwards.
    void abandon() override { ++abandoned; }

    // Hands over the answer of the fetch `index`, whatever has happened since.
    void answer(qsizetype index)
    {
        const Pending &fetch = pending.at(index);
        // The answer carries the serial the request was made with, so a search that has started
        // again since sees an old serial.
        fetch.done({fetch.request.serial, fetch.page, {}});
    }

    // Grows by one for each fetch and is never cleared, so an index into it is the fetch's
    // position in order.
    QList<Pending> pending;
    int abandoned = 0;

private:
    QQueue<QString> m_pages;
};

// A search of the loopback shop as a standard C shop, or as a mall flagship shop whose pages
// come from a LateFetch.
struct SearchFixture
{
    TestHttpServer shop;
    AppSettings settings;
    std::unique_ptr<ShopSearch> search;
    QStringList found;
    QStringList ends; // how each search ended: "final 45 A", "none", "error ...", "cancel"
    // Counted apart from ends because cancel emits ended but none of finalQuestion, noResult or
    // failed.
    int endedSignals = 0;

    SearchFixture()
    {
        // qFatal stops the whole test run, not just this test.
        if (!shop.start())
            qFatal("the loopback shop does not listen");
        // Both domains lead to the loopback server, so requests for either shop type land on it.
        settings.TaobaoDomain = shop.hostAndPort();
        settings.TmallDomain = shop.hostAndPort();
        search = std::make_unique<ShopSearch>(settings);
        ShopSearch *s = search.get();
        // The search is the context object of each connection, so the lambdas are disconnected
        // when the search is destroyed.
        QObject::connect(s, &ShopSearch::linesFound, s,
                         [this](const QStringList &lines) { found += lines; });
        QObject::connect(s, &ShopSearch::ended, s, [this] { ++endedSignals; });
        QObject::connect(s, &ShopSearch::finalQuestion, s,
                         [this](const QString &question, InsertVariant variant) {
                             // The count is the second space-separated field of the question.
                             const QString count =
                                 question.section(u' ', 1, 1); // "完成搜索,共搜索到 N 个..."
                             // The letter counts up from 'A' by the variant's value, so a variant
                             // of value 0 with 45 lines gives "final 45 A".
                             ends << u"final "_s + count + u' ' + QChar(u'A' + int(variant));
                         });
        QObject::connect(s, &ShopSearch::noResult, s,
                         [this](const QString &) { ends << u"none"_s; });
        QObject::connect(s, &ShopSearch::failed, s,
                         [this](const QString &message) { ends << u"error "_s + message; });
    }

    QString address() const { return u"http://"_s + shop.hostAndPort(); }
    // Only listing requests count; other paths the server answers are left out.
    int listingRequests() const
    {
        int count = 0;
        for (const TestHttpServer::Request &request : shop.requests())
            count += request.path == u"/search.htm" ? 1 : 0;
        return count;
    }
    // Waits until the search has ended.
    bool waitForEnd(int timeoutMs = 20000)
    {
        // qWaitFor runs the event loop, so replies and timers make progress; on timeout it returns
        // false and the QVERIFY around it fails.
        return QTest::qWaitFor([this] { return !search->isRunning(); }, timeoutMs);
    }
    // Waits until the page asked for has been read (or the search ended).
    bool waitForPage(int timeoutMs = 20000)
    {
        // isLoading is also false once the search has ended, so this returns on an end as well.
        return QTest::qWaitFor([this] { return !search->isLoading(); }, timeoutMs);
    }
};

} // namespace

class TestShopSearch : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryPageToTheLast();
    void endsWhenAPageBringsNoNewItem();
    void endsWithTheParsersMessage_data();
    void endsWithTheParsersMessage();
    void latePageOfAnEndedSearchIsDropped();
    void anotherSearchsPageStaysOutOfThisOne();
    void cancelAbortsThePageInFlight();
    void cancelBeforeTheFirstPageAsksNothing();
    void slowModeSetsTheInterval_data();
    void slowModeSetsTheInterval();
    void slowModeSpacesThePages();
    void holdKeepsTheNextPageBack();
    void cookieGoesWithItsRequestOnly();
    void tooLargeRefusalNamesTheHost();
    void browserCookieGoesBesideTheShopsOwn();
};

void TestShopSearch::readsEveryPageToTheLast()
{
    SearchFixture f;
    f.shop.answer(u"/search.htm"_s, [](const TestHttpServer::Request &request) {
        const QByteArray asked = request.body;
        // Picks the fixture page from the pageNum in the POST body; a body that names neither 2
        // nor 3 gets page 1.
        const int page = asked.contains("pageNum=3") ? 3 : asked.contains("pageNum=2") ? 2 : 1;
        return htmlAnswer(fixture(u"standard_45_items_on_3_pages/%1.htm"_s.arg(page)));
    });
    QSignalSpy captions(f.search.get(), &ShopSearch::captionChanged);
    QSignalSpy requesting(f.search.get(), &ShopSearch::requesting);
    f.search->start(f.address(), u"裙"_s, ShopTypeStandard);
    // Straight after start the search is still Starting: the first request is not sent from inside
    // start.
    QCOMPARE(f.search->state(), ShopSearch::State::Starting);
    QVERIFY(f.waitForEnd());

    QCOMPARE(f.ends, QStringList{u"final 45 A"_s});
    QCOMPARE(f.endedSignals, 1);
    QCOMPARE(f.found.size(), 45);
    QCOMPARE(f.search->foundLines(), f.found);
    // The caption after the last page shows 45 of 45 lines and page 3 of 3.
    QCOMPARE(captions.constLast().at(0).toString(), u"正在搜索中...(45/45) 页:3/3"_s);
    QCOMPARE(requesting.size(), 3);
    // The third request asks for page 3, with the keyword percent-encoded in the form body.
    QCOMPARE(requesting.at(2).at(0).value<ListingRequest>().data,
             u"search=y&keyword=%C8%B9&viewType=grid&orderType=_hotsell&pageNum=3"_s);
    const QList<TestHttpServer::Request> &requests = f.shop.requests();
    QCOMPARE(requests.size(), 3);
    for (const TestHttpServer::Request &request : requests) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Accept"), QByteArray("text/html, */*"));
        QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/3.0"));
        // With no cookie source set, no page sends a Cookie header.
        QVERIFY(request.header("Cookie").isEmpty());
    }
}

void TestShopSearch::endsWhenAPageBringsNoNewItem()
{
    // The shop reports 99999 pages and answers each with the same items.
    SearchFixture f;
    f.shop.serve(
        u"/search.htm"_s,
        htmlAnswer(fixture(u"standard_reports_endless_pages_repeating_its_items/1.htm"_s)));
    f.search->start(f.address(), QString(), ShopTypeStandard);
    QVERIFY(f.waitForEnd());
    QCOMPARE(f.ends, QStringList{u"final 20 A"_s});
    // Page 2 repeats page 1's 20 items, so nothing new comes and no third page is asked, whatever
    // page count the shop reports.
    QCOMPARE(f.listingRequests(), 2);
    QCOMPARE(f.found.size(), 20);
}

void TestShopSearch::endsWithTheParsersMessage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("end");

    // The page from another fixture set that holds no item ends the search with noResult.
    QTest::newRow("no item") << fixture(u"standard_fetch_failure_on_page_2/network_error.htm"_s)
                             << u"none"_s;
    // The parser's message reaches failed unchanged, trailing CRLF included.
    QTest::newRow("page count not a number") << fixture(u"standard_page_count_not_a_number/1.htm"_s)
                                             << u"error '三' is not a valid integer value\r\n"_s;
}

void TestShopSearch::endsWithTheParsersMessage()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, end);

    SearchFixture f;
    f.shop.serve(u"/search.htm"_s, htmlAnswer(page));
    f.search->start(f.address(), QString(), ShopTypeStandard);
    QVERIFY(f.waitForEnd());
    QCOMPARE(f.ends, QStringList{end});
    QCOMPARE(f.endedSignals, 1);
    // After either end the page timer is stopped, so no further page is asked for.
    QVERIFY(!f.search->pageTimer()->isActive());
    QCOMPARE(f.listingRequests(), 1);
}

void TestShopSearch::latePageOfAnEndedSearchIsDropped()
{
    SearchFixture f;
    LateFetch late;
    late.queue(QString::fromUtf8(fixture(u"mall_flagship_three_pages/1.htm"_s)));
    // From here on, mall flagship pages come from late instead of the server.
    f.search->setBrowserFetch(&late);
    f.search->start(f.address(), QString(), ShopTypeMallFlagship);
    // QTRY because the first fetch goes out only after the start delay.
    QTRY_COMPARE(late.pending.size(), 1);
    QCOMPARE(late.pending.at(0).request.serial, f.search->serial());

    // Cancel gives up the fetch in flight through abandon and emits ended, but adds nothing to
    // ends.
    f.search->cancel();
    QCOMPARE(late.abandoned, 1);
    QVERIFY(!f.search->isRunning());
    QCOMPARE(f.endedSignals, 1);

    // The page comes all the same: nothing of it is read, and the search stays ended.
    QSignalSpy captions(f.search.get(), &ShopSearch::captionChanged);
    // The late answer still carries the old serial, so it is dropped.
    late.answer(0);
    QVERIFY(f.found.isEmpty());
    QVERIFY(captions.isEmpty());
    QVERIFY(f.ends.isEmpty());
    QVERIFY(!f.search->isRunning());
    QVERIFY(!f.search->pageTimer()->isActive());
    QCOMPARE(f.endedSignals, 1);
}

void TestShopSearch::anotherSearchsPageStaysOutOfThisOne()
{
    SearchFixture f;
    LateFetch late;
    f.search->setBrowserFetch(&late);
    const QString first = QString::fromUtf8(fixture(u"mall_flagship_three_pages/1.htm"_s));
    // The second search's shop shows other items on the same page.
    QString other = first;
    // Every item id of the second page now begins with 77, so lines from the two pages can be told
    // apart.
    other.replace(u"item.htm?id="_s, u"item.htm?id=77"_s);
    late.queue(first);
    late.queue(other);

    f.search->start(f.address(), u"a"_s, ShopTypeMallFlagship);
    QTRY_COMPARE(late.pending.size(), 1);
    const quint64 firstSerial = f.search->serial();
    // A second start while the first search's fetch is still pending gives a new serial.
    f.search->start(f.address(), u"b"_s, ShopTypeMallFlagship);
    // The second fetch gets the second queued page.
    QTRY_COMPARE(late.pending.size(), 2);
    QVERIFY(f.search->serial() != firstSerial);

    // The first search's page arrives while the second loads: it is not read into it.
    late.answer(0);
    QVERIFY(f.found.isEmpty());
    // The old page was dropped and the new search still waits for its own.
    QCOMPARE(f.search->state(), ShopSearch::State::Loading);
    late.answer(1);
    QCOMPARE(f.found.size(), 3);
    for (const QString &line : std::as_const(f.found))
        QVERIFY2(line.contains(u"?id=77"_s), qPrintable(line));
    // After a page is read and more pages remain, the search waits for its page timer.
    QCOMPARE(f.search->state(), ShopSearch::State::Waiting);
    // Cancel stops a further fetch, which would find no queued page and fail the test.
    f.search->cancel();
}

void TestShopSearch::cancelAbortsThePageInFlight()
{
    SearchFixture f;
    f.shop.serve(u"/search.htm"_s,
                 htmlAnswer(fixture(u"standard_45_items_on_3_pages/1.htm"_s), 3000));
    f.search->start(f.address(), QString(), ShopTypeStandard);
    QTRY_COMPARE(f.shop.requests().size(), 1);
    QCOMPARE(f.search->state(), ShopSearch::State::Loading);
    QCOMPARE(repliesUnderWay(), 1);

    QElapsedTimer clock;
    clock.start();
    f.search->cancel();
    QVERIFY(!f.search->isLoading());
    QCOMPARE(f.endedSignals, 1);
    // The request is aborted, not waited for, and no fall-back request follows it.
    QTRY_COMPARE_WITH_TIMEOUT(repliesUnderWay(), 0, 1000);
    // Well under the 3000 ms delay, so cancel did not wait for the answer.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // 3500 ms is past the delayed answer, long enough for any fall-back request to show.
    QTest::qWait(3500); // past the page's answer
    QCOMPARE(f.shop.requests().size(), 1);
    QVERIFY(f.found.isEmpty());
    QVERIFY(f.ends.isEmpty());
}

void TestShopSearch::cancelBeforeTheFirstPageAsksNothing()
{
    SearchFixture f;
    f.shop.serve(u"/search.htm"_s, htmlAnswer(fixture(u"standard_45_items_on_3_pages/1.htm"_s)));
    QSignalSpy loading(f.search.get(), &ShopSearch::loadingChanged);
    f.search->start(f.address(), QString(), ShopTypeStandard);
    // isLoading is already true before any request has gone out.
    QVERIFY(f.search->isLoading());
    f.search->cancel();
    // Three start delays give a request that cancel failed to stop time to go out.
    QTest::qWait(ShopSearch::StartDelayMs * 3);
    QVERIFY(f.shop.requests().isEmpty());
    QCOMPARE(loading.size(), 2);
    // loadingChanged fires twice: true at start, then false at cancel.
    QCOMPARE(loading.at(1).at(0).toBool(), false);
}

void TestShopSearch::slowModeSetsTheInterval_data()
{
    QTest::addColumn<bool>("slow");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("interval");
    // Without slow mode the interval is 200 ms whatever the seconds; slow mode with 5 gives 5000;
    // with 0 it is raised to 1000.
    QTest::newRow("normal") << false << 5 << 200;
    QTest::newRow("slow, 5 seconds") << true << 5 << 5000;
    QTest::newRow("slow, below the minimum") << true << 0 << 1000;
}

void TestShopSearch::slowModeSetsTheInterval()
{
    QFETCH(bool, slow);
    QFETCH(int, seconds);
    QFETCH(int, interval);
    // Default settings are enough: this test sends no request.
    ShopSearch search{AppSettings{}};
    QCOMPARE(search.interval(), 200);
    search.setSlowMode(slow, seconds);
    QCOMPARE(search.interval(), interval);
    // The page timer takes the same interval.
    QCOMPARE(search.pageTimer()->interval(), interval);
}

void TestShopSearch::slowModeSpacesThePages()
{
    SearchFixture f;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    f.shop.answer(u"/search.htm"_s, [&](const TestHttpServer::Request &request) {
        // Records when each request reaches the server, measured on the same clock as read.
        arrivals << clock.elapsed();
        return htmlAnswer(fixture(request.body.contains("pageNum=2")
                                      ? u"standard_45_items_on_3_pages/2.htm"_s
                                      : u"standard_45_items_on_3_pages/1.htm"_s));
    });
    // Slow mode with 1 second makes the interval 1000 ms.
    f.search->setSlowMode(true, 1);
    f.search->start(f.address(), QString(), ShopTypeStandard);
    QVERIFY(f.waitForPage());
    const qint64 read = clock.elapsed();
    QCOMPARE(f.search->state(), ShopSearch::State::Waiting);
    QTRY_COMPARE_WITH_TIMEOUT(arrivals.size(), 2, 5000);
    f.search->cancel();
    // Measured from when page 1 was read, so the gap is at least the 1000 ms interval however long
    // page 1 took.
    QVERIFY2(arrivals.at(1) - read >= 1000,
             qPrintable(u"the next page came after %1 ms"_s.arg(arrivals.at(1) - read)));
}

void TestShopSearch::holdKeepsTheNextPageBack()
{
    SearchFixture f;
    f.shop.answer(u"/search.htm"_s, [](const TestHttpServer::Request &request) {
        return htmlAnswer(fixture(request.body.contains("pageNum=2")
                                      ? u"standard_45_items_on_3_pages/2.htm"_s
                                      : u"standard_45_items_on_3_pages/1.htm"_s));
    });
    // Held before its first page, and while it waits for the next.
    f.search->start(f.address(), QString(), ShopTypeStandard);
    // hold returns true when the search could be held; here it is held before its first request.
    QVERIFY(f.search->hold());
    QTest::qWait(ShopSearch::StartDelayMs * 3);
    // Three start delays went by, but a held search asks nothing.
    QCOMPARE(f.listingRequests(), 0);
    f.search->release();
    // Release lets the delayed first request go out.
    QVERIFY(f.waitForPage());
    QCOMPARE(f.listingRequests(), 1);
    // Held again while it waits between pages.
    QVERIFY(f.search->hold());
    // 500 ms is more than the normal 200 ms interval, so an unheld search would have asked page 2
    // by now.
    QTest::qWait(500);
    QCOMPARE(f.listingRequests(), 1);
    f.search->release();
    // Once released, page 2 is asked.
    QTRY_COMPARE(f.listingRequests(), 2);

    // A search that ended while held stays ended.
    QVERIFY(f.waitForPage());
    QVERIFY(f.search->hold());
    f.search->cancel();
    f.search->release();
    QTest::qWait(500);
    // Cancel while held, then release: no page 3 is asked.
    QCOMPARE(f.listingRequests(), 2);
}

void TestShopSearch::cookieGoesWithItsRequestOnly()
{
    SearchFixture f;
    f.shop.answer(u"/search.htm"_s, [](const TestHttpServer::Request &request) {
        return htmlAnswer(fixture(request.body.contains("pageNum=2")
                                      ? u"standard_45_items_on_3_pages/2.htm"_s
                                      : u"standard_45_items_on_3_pages/1.htm"_s));
    });
    QStringList askedFor;
    // Asked once per request with that request's address; only the first call returns a cookie.
    f.search->setCookieSource([&](const QString &address) {
        askedFor << address;
        return askedFor.size() == 1 ? u"verified=yes"_s : QString();
    });
    f.search->start(f.address(), QString(), ShopTypeStandard);
    QVERIFY(f.waitForPage());
    f.search->requestNextPage();
    QVERIFY(f.waitForPage());
    f.search->cancel();

    const QList<TestHttpServer::Request> &requests = f.shop.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(askedFor.size(), 2);
    // The address given to the cookie source has a query string, even though the request is a
    // POST.
    QVERIFY(askedFor.at(0).startsWith(f.address() + u"/search.htm?"_s));
    QCOMPARE(requests.at(0).header("Cookie"), QByteArray("verified=yes"));
    QVERIFY(requests.at(1).header("Cookie").isEmpty());
    // The headers of the browser that set the cookie stay.
    for (const TestHttpServer::Request &request : requests) {
        QCOMPARE(request.header("Accept-Language"), QByteArray("zh-CN"));
        QCOMPARE(request.header("Accept"), QByteArray("text/html"));
        QVERIFY(request.header("User-Agent").contains("MSIE 9.0"));
    }
}

void TestShopSearch::tooLargeRefusalNamesTheHost()
{
    SearchFixture f;
    TestHttpServer::Response refused;
    // 431 is the status for request header fields that are too large.
    refused.status = 431;
    refused.body = "Request Header Fields Too Large";
    f.shop.serve(u"/search.htm"_s, refused);
    QSignalSpy refusals(f.search.get(), &ShopSearch::refusedAsTooLarge);
    f.search->start(f.address(), QString(), ShopTypeStandard);
    QVERIFY(f.waitForEnd());
    QCOMPARE(refusals.size(), 1);
    // The signal names the host alone, without the port.
    QCOMPARE(refusals.at(0).at(0).toString(), u"127.0.0.1"_s);
    // The search then ends with noResult, not failed.
    QCOMPARE(f.ends, QStringList{u"none"_s});
}

// The shop's own cookies and the browser's go together: neither takes the other's place.
void TestShopSearch::browserCookieGoesBesideTheShopsOwn()
{
    SearchFixture f;
    f.shop.answer(u"/search.htm"_s, [](const TestHttpServer::Request &request) {
        TestHttpServer::Response answer = htmlAnswer(
            fixture(request.body.contains("pageNum=2") ? u"standard_45_items_on_3_pages/2.htm"_s
                                                       : u"standard_45_items_on_3_pages/1.htm"_s));
        // Each page sets the shop's own cookie, so the second request has one to send back.
        answer.headers = {{"Set-Cookie", "shop=own; Path=/"}};
        return answer;
    });
    int asked = 0;
    f.search->setCookieSource(
        [&](const QString &) { return ++asked == 2 ? u"verified=yes"_s : QString(); });
    f.search->start(f.address(), QString(), ShopTypeStandard);
    QVERIFY(f.waitForPage());
    f.search->requestNextPage();
    QVERIFY(f.waitForPage());
    f.search->cancel();

    const QList<TestHttpServer::Request> &requests = f.shop.requests();
    QCOMPARE(requests.size(), 2);
    const QByteArray second = requests.at(1).header("Cookie");
    QVERIFY2(second.contains("verified=yes"), second.constData());
    // The second Cookie header holds both the shop's cookie and the one from the cookie source.
    QVERIFY2(second.contains("shop=own"), second.constData());
}

// Runs the tests under a QCoreApplication, whose event loop the waits above rely on.
QTEST_GUILESS_MAIN(TestShopSearch)
#include "tst_shopsearch.moc"
