#include "closedport.h"
#include "hookedprompt.h"
#include "listingfixtures.h"
#include "recordingprompt.h"
#include "sources/listingbrowserpage.h"
#include "sources/shopsearch.h"
#include "sources/tfrmformaddurl.h"
#include "store/options.h"
#include "storefixture.h"
#include "testhttpserver.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// One stored source row: num_iid|detail_url|title|SaleNum|SalePrice|uGroup. A line without a
// title stores no title at all today, where an empty text is meant; both read as empty here.
const QString RowColumns = u"num_iid||'|'||detail_url||'|'||ifnull(title,'')||'|'||SaleNum||'|'||"
                           u"SalePrice||'|'||uGroup"_s;

template <typename T> T *control(QWidget *window, const char *name)
{
    auto *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

QStringList listLines(QWidget *dialog)
{
    const QString text = control<QPlainTextEdit>(dialog, "_URL")->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(u'\n');
}

// A dialog searching the loopback shop, a standard C shop or a mall flagship shop, for the
// group 3.
struct DialogSearch
{
    StoreFixture store{u"addurl"_s};
    TestHttpServer shop;
    AppSettings settings;
    std::unique_ptr<TfrmFormAddURL> dialog;

    explicit DialogSearch(int shopType = 0)
    {
        if (!shop.start())
            qFatal("the loopback shop does not listen");
        if (shopType == 4)
            settings.TmallDomain = shop.hostAndPort();
        else
            settings.TaobaoDomain = shop.hostAndPort();
        dialog =
            std::make_unique<TfrmFormAddURL>(store.db(), settings, nullptr, store.programFolder());
        dialog->setGroupTag(3);
        dialog->show();
        control<QComboBox>(dialog.get(), "_Type")->setCurrentIndex(shopType);
        control<QLineEdit>(dialog.get(), "_TaobaoURL")
            ->setText(u"HTTP://"_s + shop.hostAndPort() + u"/Shop.htm?x=1"_s);
        control<QLineEdit>(dialog.get(), "_Keyword")->setText(u" 裙 "_s);
    }

    // Served as a web page, which the browser shows rather than downloads.
    void servePage(const QString &file)
    {
        QFile page(Listings + file);
        if (!page.open(QIODevice::ReadOnly))
            qFatal("fixture %s is missing", qPrintable(file));
        shop.serve(u"/search.htm"_s, page.readAll(), "text/html; charset=utf-8");
    }
    QTimer *timer() const { return dialog->shopSearch()->pageTimer(); }
    // Waits until the page asked for has been read and the search has moved on: to its next
    // page, or to its end.
    bool waitForPage(int timeoutMs = 30000) const
    {
        return WaitForListingPage(dialog->shopSearch(), timeoutMs);
    }
    // Waits until the lines have gone into the source list.
    bool waitForInsertion(int timeoutMs = 30000) const
    {
        return QTest::qWaitFor([this] { return !dialog->isInserting(); }, timeoutMs);
    }
};

// Loads `url` in `page` and gives the document it read, once the load has ended.
QString loadAndRead(ListingBrowserPage &page, const QUrl &url, int timeoutMs)
{
    QSignalSpy loaded(&page, &ListingBrowserPage::loaded);
    page.load(url, timeoutMs);
    if (!loaded.wait(timeoutMs + 10000))
        return u"the load never ended"_s;
    return loaded.constFirst().constFirst().toString();
}

QString lineCount(QWidget *dialog)
{
    return control<QStatusBar>(dialog, "_StatusBar")->findChild<QLabel *>()->text();
}

// Whether a file is opened while it is watched (Linux only).
class FileOpenWatch
{
public:
    explicit FileOpenWatch(const QString &path)
    {
#ifdef Q_OS_LINUX
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
#else
        Q_UNUSED(path);
#endif
    }
    ~FileOpenWatch()
    {
#ifdef Q_OS_LINUX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    FileOpenWatch(const FileOpenWatch &) = delete;
    FileOpenWatch &operator=(const FileOpenWatch &) = delete;

    bool works() const
    {
        return m_fd >= 0;
    }
    bool opened()
    {
#ifdef Q_OS_LINUX
        char events[4096];
        while (::read(m_fd, events, sizeof events) > 0)
            m_opened = true;
#endif
        return m_opened;
    }

private:
    int m_fd = -1;
    bool m_opened = false;
};

// The text a label shows, as the accessibility tools read it.
QString shownText(QLabel *label)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Where the unit "秒" after the spin box `_sec` is drawn, in the dialog's coordinates: a label
// of its own, or the end of the slow mode check box's caption.
QRect secondsUnitRect(QWidget *dialog)
{
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->text().trimmed() == u"秒"_s && label->isVisible())
            return QRect(label->mapTo(dialog, QPoint(0, 0)), label->size());
    }
    auto *slow = control<QCheckBox>(dialog, "chkslow");
    if (!slow->text().endsWith(u"秒"_s))
        return {};
    QStyleOptionButton option;
    option.initFrom(slow);
    option.text = slow->text();
    const QRect contents =
        slow->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, slow);
    const QFontMetrics metrics = slow->fontMetrics();
    const int before = metrics.horizontalAdvance(slow->text().chopped(1));
    const QRect unit(contents.left() + before, contents.top(), metrics.horizontalAdvance(u"秒"_s),
                     contents.height());
    return unit.translated(slow->mapTo(dialog, QPoint(0, 0)));
}

} // namespace

class TestAddUrl : public QObject
{
    Q_OBJECT

private slots:
    void pastedLinks_data();
    void pastedLinks();
    void addingSaysWhatWasAddedAndSkipped();
    void refusedConfirmationKeepsTheList();
    void showRestoresTheLastSearch();
    void lineCountCountsEmptyLines();
    void debugBoxToggles();
    void slowModeSetsTheTimerInterval();
    void opensForTheFirstCheckedGroup();
    void browserEngineStartsAfterTheOpening();
    void searchesThreePagesAndAdds();
    void searchEndsOnAFetchFailure_data();
    void searchEndsOnAFetchFailure();
    void newSearchStopsTheWaitOfTheLastOne();
    void cancelWhileAPageLoads_data();
    void cancelWhileAPageLoads();
    void searchRefusesAWrongAddress();
    void closingStopsTheSearch_data();
    void closingStopsTheSearch();
    void flagshipShopThroughTheBrowser();
    void browserCookiesGoWithTheShopRequests();
    void openingWithoutAGroupWarns();
    void optionRowsComeWithRow20_data();
    void optionRowsComeWithRow20();
    void browserControlIsNamed();
    void searchButtonIsOffWhileSearching();
    void browserIgnoresTheLateFinishOfATimedOutLoad();
    void repeatingShopEndsTheSearch_data();
    void repeatingShopEndsTheSearch();
    void cancelledSearchStaysOutOfTheNext();
    void addingEndsTheSearch();
    void searchWaitsWhileAddingAsks();
    void addIsOffWhileAPageLoads();
    void slowModeWaitsAtLeastItsSeconds();
    void slowModeFollowsEveryToggle_data();
    void slowModeFollowsEveryToggle();
    void secondsShowBesideTheirUnit();
    void pageTextIsShownAsPlainText_data();
    void pageTextIsShownAsPlainText();
    void reopensAtOnceAfterClosingDuringABrowserLoad();
    void commandsAreOffWhileTheLinesGoIn();
    void restoringTheDialogKeepsWhatItShows_data();
    void restoringTheDialogKeepsWhatItShows();
};

void TestAddUrl::pastedLinks_data()
{
    QTest::addColumn<bool>("autoCorrect");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("warning"); // a text the warning holds; empty: rows are added
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("extra parameters corrected")
        << true << u"http://item.taobao.com/item.htm?spm=x&id=123&ns=1"_s << QString()
        << QStringList{u"123|http://item.taobao.com/item.htm?id=123||0|0|7"_s};
    QTest::newRow("extra parameters kept are a bad line")
        << false << u"http://item.taobao.com/item.htm?spm=x&id=123&ns=1"_s
        << u"第 1 行:http://item.taobao.com/item.htm?spm=x&id=123&ns=1"_s << QStringList{};
    QTest::newRow("https corrected")
        << true << u"https://detail.tmall.com/item.htm?id=77,Red hat,5,9.9"_s << QString()
        << QStringList{u"77|http://detail.tmall.com/item.htm?id=77|Red hat|5|9.9|7"_s};
    QTest::newRow("https kept is a bad line")
        << false << u"https://detail.tmall.com/item.htm?id=77"_s << u"第 1 行:"_s << QStringList{};
    QTest::newRow("bad id names its line, empty lines counted")
        << false
        << u"http://item.taobao.com/item.htm?id=1\n\nhttp://item.taobao.com/item.htm?id=12#x"_s
        << u"第 3 行:http://item.taobao.com/item.htm?id=12#x"_s << QStringList{};
    QTest::newRow("one bad line blocks the list")
        << true << u"http://item.taobao.com/item.htm?id=1\nhttp://example.com/x.htm"_s
        << u"第 2 行:http://example.com/x.htm"_s << QStringList{};
    QTest::newRow("the same item twice is stored once")
        << false
        << u"http://item.taobao.com/item.htm?id=5\nhttp://item.taobao.com/item.htm?id=5\n"_s
        << QString() << QStringList{u"5|http://item.taobao.com/item.htm?id=5||0|0|7"_s};
    QTest::newRow("empty list") << true << u" \n "_s << u"请输入淘宝的宝贝链接地址.格式如:"_s
                                << QStringList{};
}

void TestAddUrl::pastedLinks()
{
    QFETCH(bool, autoCorrect);
    QFETCH(QString, pasted);
    QFETCH(QString, warning);
    QFETCH(QStringList, rows);

    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.setGroupTag(7);
    dialog.show();
    control<QCheckBox>(&dialog, "_check")->setChecked(autoCorrect);
    control<QPlainTextEdit>(&dialog, "_URL")->setPlainText(pasted);

    RecordingPrompt prompt;
    if (warning.isEmpty())
        prompt.answerNext(Prompt::Answer::Yes);
    QTest::mouseClick(control<QPushButton>(&dialog, "_StartDownload"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isInserting(), 20000);

    QCOMPARE(store.column(u"select "_s + RowColumns + u" from TB_URL order by num_iid"_s), rows);
    if (warning.isEmpty()) {
        QCOMPARE(prompt.shown().size(), 2);
        QCOMPARE(prompt.shown().first().text, u"是否确认添加至下载源?"_s);
        QVERIFY2(prompt.last().text.startsWith(u"已添加 %1 个, "_s.arg(rows.size())),
                 qPrintable(prompt.last().text));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.isHidden());
    } else {
        QCOMPARE(prompt.shown().size(), 1);
        QCOMPARE(prompt.last().icon, Prompt::Icon::Warning);
        QVERIFY2(prompt.last().text.contains(warning), qPrintable(prompt.last().text));
        QVERIFY(dialog.isVisible());
    }
}

void TestAddUrl::addingSaysWhatWasAddedAndSkipped()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.setGroupTag(7);
    dialog.show();
    auto *list = control<QPlainTextEdit>(&dialog, "_URL");
    list->setPlainText(u"http://item.taobao.com/item.htm?id=5"_s);
    {
        RecordingPrompt prompt;
        prompt.answerNext(Prompt::Answer::Yes);
        QTest::mouseClick(control<QPushButton>(&dialog, "_StartDownload"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isInserting(), 20000);
        QCOMPARE(prompt.last().text, u"已添加 1 个, 跳过已有 0 个."_s);
    }

    // Item 5 is stored already and item 6 comes twice: one row goes in, two are skipped.
    dialog.show();
    list->setPlainText(u"http://item.taobao.com/item.htm?id=5\n"_s
                       u"http://item.taobao.com/item.htm?id=6\n"_s
                       u"http://item.taobao.com/item.htm?id=6"_s);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    QTest::mouseClick(control<QPushButton>(&dialog, "_StartDownload"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isInserting(), 20000);
    QCOMPARE(prompt.last().text, u"已添加 1 个, 跳过已有 2 个."_s);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Information);
    QCOMPARE(store.column(u"select num_iid from TB_URL order by num_iid"_s),
             QStringList({u"5"_s, u"6"_s}));
}

void TestAddUrl::refusedConfirmationKeepsTheList()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    auto *list = control<QPlainTextEdit>(&dialog, "_URL");
    list->setPlainText(u"http://item.taobao.com/item.htm?id=9&x=1"_s);

    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::No);
    dialog._StartDownloadClick();

    QVERIFY(dialog.isVisible());
    QCOMPARE(list->toPlainText(), u"http://item.taobao.com/item.htm?id=9"_s);
    QCOMPARE(store.column(u"select count(*) from TB_URL"_s), QStringList{u"0"_s});
}

void TestAddUrl::showRestoresTheLastSearch()
{
    StoreFixture store(u"addurl"_s);
    store.exec(u"update _Parameter set ParaValue=' http://shop1.taobao.com ' where NM=10"_s);
    store.exec(u"update _Parameter set ParaValue='红 鞋 ' where NM=11"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    control<QPlainTextEdit>(&dialog, "_URL")->setPlainText(u"left over"_s);

    dialog.show();
    // Row 12 is made with type 0, rows 20 to 22 beside it.
    QCOMPARE(StoredOption(store.db(), ShopTypeOption), std::optional<QString>(u"0"_s));
    QCOMPARE(store.column(u"select ParaDesc from _Parameter where NM in (20,21,22) order by NM"_s),
             (QStringList{u"添加淘宝店铺地址"_s, u"添加淘宝店铺地址-关键字"_s,
                          u"添加淘宝店铺地址-店铺类型"_s}));
    QCOMPARE(control<QLineEdit>(&dialog, "_TaobaoURL")->text(), u"http://shop1.taobao.com"_s);
    QCOMPARE(control<QLineEdit>(&dialog, "_Keyword")->text(), u"红 鞋"_s);
    QCOMPARE(control<QComboBox>(&dialog, "_Type")->currentIndex(), 0);
    QVERIFY(control<QPlainTextEdit>(&dialog, "_URL")->toPlainText().isEmpty());
    QCOMPARE(lineCount(&dialog), u"共 0 项"_s);

    dialog.hide();
    QCOMPARE(WriteOption(store.db(), ShopTypeOption, u"4"_s), QString());
    dialog.show();
    QCOMPARE(control<QComboBox>(&dialog, "_Type")->currentIndex(), 4);
}

void TestAddUrl::lineCountCountsEmptyLines()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines << u"http://item.taobao.com/item.htm?id=%1"_s.arg(i);
    lines.insert(5, QString());
    control<QPlainTextEdit>(&dialog, "_URL")->setPlainText(lines.join(u'\n'));
    QCOMPARE(lineCount(&dialog), u"共 11 项"_s);
}

void TestAddUrl::debugBoxToggles()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    auto *debug = control<QPlainTextEdit>(&dialog, "_Debug");
    QVERIFY(debug->isHidden());
    // The window sees the keys before the list that has the focus.
    auto *list = control<QPlainTextEdit>(&dialog, "_URL");
    QTest::keyClick(list, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(debug->isVisible());
    QVERIFY(list->toPlainText().isEmpty());
    QTest::keyClick(list, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(debug->isHidden());
}

void TestAddUrl::slowModeSetsTheTimerInterval()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    auto *timer = dialog.shopSearch()->pageTimer();
    QVERIFY(timer);
    auto *slow = control<QCheckBox>(&dialog, "chkslow");
    auto *seconds = control<QSpinBox>(&dialog, "_sec");
    QCOMPARE(timer->interval(), 200);
    QVERIFY(!seconds->isEnabled());

    slow->click();
    QVERIFY(seconds->isEnabled());
    QCOMPARE(timer->interval(), 3000);
    seconds->setValue(5);
    QCOMPARE(timer->interval(), 5000);
    slow->click();
    QCOMPARE(timer->interval(), 200);
    QVERIFY(!seconds->isEnabled());
}

void TestAddUrl::opensForTheFirstCheckedGroup()
{
    StoreFixture store(u"addurl"_s);
    store.addGroup(u"其他"_s);
    const qint64 shoes = store.addGroup(u"鞋's"_s);
    QWidget opener;
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);

    int reloads = 0;
    const auto reload = [&] {
        ++reloads;
    };
    QVERIFY(TfrmFormAddURL::OpenForGroups(&opener, store.db(), AppSettings{},
                                          {u"鞋's"_s, u"其他"_s, u"缺"_s}, reload));
    auto *dialog = opener.findChild<TfrmFormAddURL *>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->windowTitle(), u"搜索添加宝贝链接(URL)-鞋's"_s);
    control<QPlainTextEdit>(dialog, "_URL")
        ->setPlainText(u"http://item.taobao.com/item.htm?id=31"_s);
    dialog->_StartDownloadClick();
    QTRY_VERIFY(dialog->isHidden());
    QCOMPARE(reloads, 1);
    QCOMPARE(store.column(u"select uGroup from TB_URL"_s), QStringList{QString::number(shoes)});

    // The same dialog again, for a group that is not stored: group 0, closed with cancel, and
    // the list is not reloaded.
    QVERIFY(TfrmFormAddURL::OpenForGroups(&opener, store.db(), AppSettings{}, {u"缺"_s}, reload));
    QCOMPARE(opener.findChild<TfrmFormAddURL *>(), dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->groupTag(), 0);
    control<QPushButton>(dialog, "RzBitBtn1")->click();
    QVERIFY(dialog->isHidden());
    QTest::qWait(50);
    QCOMPARE(reloads, 1);
    QCOMPARE(opener.findChildren<TfrmFormAddURL *>().size(), 1);
}

void TestAddUrl::openingWithoutAGroupWarns()
{
    StoreFixture store(u"addurl"_s);
    QWidget opener;
    RecordingPrompt prompt;
    QVERIFY(!TfrmFormAddURL::OpenForGroups(&opener, store.db(), AppSettings{}, {},
                                           [] { QFAIL("a dialog that never opened added rows"); }));
    QCOMPARE(prompt.last().text,
             u"使用搜索添加宝贝链接地址(URL)前,请先选择组.(如果选择多组,将以第一个组为准)"_s);
    QVERIFY(opener.findChildren<TfrmFormAddURL *>().isEmpty());
}

void TestAddUrl::searchesThreePagesAndAdds()
{
    DialogSearch search;
    RecordingPrompt prompt;
    search.servePage(u"standard_45_items_on_3_pages/1.htm"_s);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());

    // The address is cut back to the shop and stored with the keyword and the type.
    const QString shop = u"http://"_s + search.shop.hostAndPort();
    QCOMPARE(control<QLineEdit>(search.dialog.get(), "_TaobaoURL")->text(), shop);
    QCOMPARE(StoredOption(search.store.db(), ShopAddressOption), std::optional<QString>(shop));
    QCOMPARE(StoredOption(search.store.db(), SearchKeywordOption), std::optional<QString>(u"裙"_s));
    QCOMPARE(listLines(search.dialog.get()).size(), 20);
    QVERIFY(search.timer()->isActive());
    QCOMPARE(search.timer()->interval(), 200);
    QCOMPARE(control<QLabel>(search.dialog.get(), "_lblCaption")->text(),
             u"正在搜索中...(20/45) 页:1/3"_s);

    // The next pages wait the slow mode's seconds.
    control<QCheckBox>(search.dialog.get(), "chkslow")->click();
    control<QSpinBox>(search.dialog.get(), "_sec")->setValue(5);
    QCOMPARE(search.timer()->interval(), 5000);
    search.servePage(u"standard_45_items_on_3_pages/2.htm"_s);
    search.dialog->_TimerTimer();
    QVERIFY(search.waitForPage());
    QCOMPARE(listLines(search.dialog.get()).size(), 40);
    QVERIFY(search.timer()->isActive());

    search.servePage(u"standard_45_items_on_3_pages/3.htm"_s);
    prompt.answerNext(Prompt::Answer::Yes);
    search.dialog->_TimerTimer();
    QVERIFY(search.waitForPage());
    QVERIFY(search.waitForInsertion());
    QCOMPARE(prompt.shown().at(prompt.shown().size() - 2).text,
             u"完成搜索,共搜索到 45 个符合条件的商品.是否马上加入下载源?"_s);
    QCOMPARE(prompt.last().text, u"已添加 45 个, 跳过已有 0 个."_s);
    QCOMPARE(search.dialog->result(), int(QDialog::Accepted));
    QCOMPARE(search.store.column(u"select count(*) from TB_URL where uGroup=3"_s),
             QStringList{u"45"_s});

    const QList<TestHttpServer::Request> &requests = search.shop.requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).body,
             QByteArray("orderType=_hotsell&viewType=grid&baobei_type=&keyword=%C8%B9"
                        "&price1=&price2="));
    QCOMPARE(requests.at(2).body,
             QByteArray("search=y&keyword=%C8%B9&viewType=grid&orderType=_hotsell&pageNum=3"));
    for (const TestHttpServer::Request &request : requests) {
        QCOMPARE(request.header("Accept"), QByteArray("text/html, */*"));
        QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/3.0"));
    }
}

void TestAddUrl::searchEndsOnAFetchFailure_data()
{
    QTest::addColumn<int>("page"); // the page that fails
    QTest::addColumn<TestHttpServer::Response>("answer");
    QTest::addColumn<bool>("refused");

    QFile second(Listings + u"standard_45_items_on_3_pages/2.htm"_s);
    if (!second.open(QIODevice::ReadOnly))
        qFatal("fixture missing");
    const QByteArray page = second.readAll();

    TestHttpServer::Response dropped;
    dropped.drop = true;
    TestHttpServer::Response status;
    status.status = 500;
    status.body = "oops";
    TestHttpServer::Response garbage;
    garbage.body.resize(5 * 1024 * 1024);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(garbage.body.data()),
                                  garbage.body.size() / 4);
    TestHttpServer::Response cut; // a whole answer that ends in the middle of a tag
    cut.body = page.left(page.indexOf("<a", page.size() / 2) + 4);
    cut.contentType = "text/html; charset=utf-8";
    TestHttpServer::Response slow;
    slow.body = page;
    slow.delayMs = 20000;
    for (const int failing : {1, 2}) {
        const QByteArray at = failing == 1 ? "first page: " : "later page: ";
        QTest::newRow(at + "dropped connection") << failing << dropped << false;
        QTest::newRow(at + "status 500") << failing << status << false;
        QTest::newRow(at + "5 MB of garbage") << failing << garbage << false;
        QTest::newRow(at + "cut in a tag") << failing << cut << false;
    }
    QTest::newRow("later page: slower than the time-out") << 2 << slow << false;
    QTest::newRow("first page: refused connection") << 1 << TestHttpServer::Response{} << true;
}

void TestAddUrl::searchEndsOnAFetchFailure()
{
    QFETCH(int, page);
    QFETCH(TestHttpServer::Response, answer);
    QFETCH(bool, refused);

    DialogSearch search;
    RecordingPrompt prompt;
    if (refused) {
        const QString closed = ClosedPortHost();
        search.settings.TaobaoDomain = closed;
        search.dialog = std::make_unique<TfrmFormAddURL>(search.store.db(), search.settings,
                                                         nullptr, search.store.programFolder());
        search.dialog->setGroupTag(3);
        search.dialog->show();
        control<QLineEdit>(search.dialog.get(), "_TaobaoURL")
            ->setText(u"http://"_s + closed + u"/shop.htm"_s);
    } else if (page == 1) {
        search.shop.serve(u"/search.htm"_s, answer);
    } else {
        search.servePage(u"standard_45_items_on_3_pages/1.htm"_s);
    }
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    if (page == 2) {
        QCOMPARE(listLines(search.dialog.get()).size(), 20);
        search.shop.serve(u"/search.htm"_s, answer);
        search.dialog->_TimerTimer();
        QVERIFY(search.waitForPage());
    }

    // The search ends with its message, keeps what it found, and stores nothing by itself.
    QVERIFY(!prompt.shown().isEmpty());
    QVERIFY2(!prompt.last().text.contains(u"请确认淘宝店铺地址"_s), qPrintable(prompt.last().text));
    QVERIFY(!search.timer()->isActive());
    QVERIFY(control<QFrame>(search.dialog.get(), "_ProcessPanel")->isHidden());
    QVERIFY(search.dialog->isVisible());
    const qsizetype found = listLines(search.dialog.get()).size();
    QVERIFY2(page == 1 ? found <= 20 : found >= 20 && found <= 40,
             qPrintable(QString::number(found)));
    QCOMPARE(search.store.column(u"select count(*) from TB_URL"_s), QStringList{u"0"_s});
}

void TestAddUrl::newSearchStopsTheWaitOfTheLastOne()
{
    DialogSearch search;
    RecordingPrompt prompt;
    search.servePage(u"standard_45_items_on_3_pages/1.htm"_s);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    QVERIFY(search.timer()->isActive()); // the first search waits for its next page

    // A new search whose first page is slow: the old wait must not ask for a page inside it.
    QFile first(Listings + u"standard_45_items_on_3_pages/1.htm"_s);
    QVERIFY(first.open(QIODevice::ReadOnly));
    TestHttpServer::Response slow;
    slow.body = first.readAll();
    slow.contentType = "text/html; charset=utf-8";
    slow.delayMs = 1000;
    search.shop.serve(u"/search.htm"_s, slow);
    search.dialog->_SearchClick();
    QTRY_COMPARE(search.shop.requests().size(), 2);
    QTest::qWait(500); // more than the wait between pages, less than the slow page
    QCOMPARE(search.shop.requests().size(), 2);
    search.dialog->_Cancel2Click();
}

void TestAddUrl::cancelWhileAPageLoads_data()
{
    QTest::addColumn<bool>("closeDialog");
    QTest::newRow("cancel button") << false;
    QTest::newRow("dialog closed") << true;
}

void TestAddUrl::cancelWhileAPageLoads()
{
    QFETCH(bool, closeDialog);
    DialogSearch search;
    RecordingPrompt prompt;
    search.servePage(u"standard_45_items_on_3_pages/1.htm"_s);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());

    TestHttpServer::Response slow;
    slow.body = QByteArray(u"<html>page two</html>"_s.toUtf8());
    slow.delayMs = 1500; // long enough to press cancel while it loads
    search.shop.serve(u"/search.htm"_s, slow);
    // Presses cancel as soon as the shop has the request, while the dialog waits for it.
    auto *cancel = control<QPushButton>(search.dialog.get(), "_Cancel2");
    QTimer watcher;
    watcher.setInterval(5);
    connect(&watcher, &QTimer::timeout, &watcher, [&] {
        if (search.shop.requests().size() == 2) {
            watcher.stop();
            if (closeDialog)
                search.dialog->reject();
            else
                cancel->click();
        }
    });
    watcher.start();
    search.dialog->_TimerTimer();
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.isActive(), 10000);
    QTest::qWait(2000); // past the answer of the page given up

    QVERIFY(!search.timer()->isActive());
    QVERIFY(control<QFrame>(search.dialog.get(), "_ProcessPanel")->isHidden());
    // The loaded page is not parsed: no box, the first page's lines stay.
    QVERIFY(prompt.shown().isEmpty());
    QCOMPARE(listLines(search.dialog.get()).size(), 20);
    search.dialog->_TimerTimer();
    QCOMPARE(search.shop.requests().size(), 2);
}

void TestAddUrl::searchRefusesAWrongAddress()
{
    DialogSearch search;
    RecordingPrompt prompt;
    control<QComboBox>(search.dialog.get(), "_Type")->setCurrentIndex(2);
    search.dialog->_SearchClick();
    QCOMPARE(prompt.last().text, u"请输入正确的天猫商城店铺地址.(格式 http://xxxx.tmall.com)"_s);
    auto *address = control<QLineEdit>(search.dialog.get(), "_TaobaoURL");
    QCOMPARE(address->selectedText(), u"http://"_s + search.shop.hostAndPort());
    QVERIFY(search.shop.requests().isEmpty());
    QCOMPARE(StoredOption(search.store.db(), ShopAddressOption), std::optional<QString>(QString()));
}

void TestAddUrl::closingStopsTheSearch_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("asItStarts"); // closed in the short wait before the first page
    for (const bool asItStarts : {false, true}) {
        const char *when = asItStarts ? "as the search starts" : "between pages";
        QTest::addRow("cancel button, %s", when) << u"button"_s << asItStarts;
        QTest::addRow("escape key, %s", when) << u"escape"_s << asItStarts;
        QTest::addRow("close box, %s", when) << u"close"_s << asItStarts;
    }
}

void TestAddUrl::closingStopsTheSearch()
{
    QFETCH(QString, how);
    QFETCH(bool, asItStarts);
    DialogSearch search;
    RecordingPrompt prompt;
    search.servePage(u"standard_45_items_on_3_pages/1.htm"_s);
    const auto closeDialog = [&] {
        if (how == u"button")
            control<QPushButton>(search.dialog.get(), "RzBitBtn1")->click();
        else if (how == u"escape")
            QTest::keyClick(search.dialog.get(), Qt::Key_Escape);
        else
            search.dialog->close();
    };
    if (asItStarts) {
        QTimer::singleShot(20, search.dialog.get(), closeDialog);
        search.dialog->_SearchClick();
    } else {
        search.dialog->_SearchClick();
        QVERIFY(search.waitForPage());
        QVERIFY(search.timer()->isActive());
        closeDialog();
    }
    QTRY_VERIFY(search.dialog->isHidden());
    QCOMPARE(search.dialog->result(), int(QDialog::Rejected));
    // No page is asked for behind the closed dialog.
    QVERIFY(!search.timer()->isActive());
    QTest::qWait(300);
    QCOMPARE(search.shop.requests().size(), asItStarts ? 0 : 1);
}

void TestAddUrl::browserEngineStartsAfterTheOpening()
{
    StoreFixture store(u"addurl"_s);
    store.addGroup(u"店"_s);
    QWidget opener;
    RecordingPrompt prompt;
    QVERIFY(TfrmFormAddURL::OpenForGroups(&opener, store.db(), AppSettings{}, {u"店"_s}, {}));
    auto *dialog = opener.findChild<TfrmFormAddURL *>();
    // On screen before the browser engine: pasting links needs none.
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->hasBrowserEngine());
    QVERIFY(!dialog->findChild<QWebEngineProfile *>());
    // Then the profile comes up, its stored cookies ready for a search's first request; the
    // hidden page waits for a search that loads through it.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->hasBrowserEngine(), 10000);
    QVERIFY(dialog->findChild<QWebEngineProfile *>());
    QVERIFY(!dialog->findChild<QWebEnginePage *>(u"EmbeddedWB1"_s));
    dialog->reject();
    QVERIFY(prompt.shown().isEmpty());
}

void TestAddUrl::flagshipShopThroughTheBrowser()
{
    DialogSearch search(ShopTypeMallFlagship);
    RecordingPrompt prompt;

    // The hidden page is made for the first search that loads through it.
    QVERIFY(!search.dialog->findChild<QWebEnginePage *>(u"EmbeddedWB1"_s));
    // The browser writes the document back with quoted values; page 2 is typed bare.
    search.servePage(u"mall_flagship_three_pages/1.htm"_s);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    QCOMPARE(search.dialog->findChild<QWebEnginePage *>(u"EmbeddedWB1"_s),
             search.dialog->browserPage());
    QCOMPARE(listLines(search.dialog.get()).size(), 3);
    QVERIFY(search.timer()->isActive());
    search.servePage(u"mall_flagship_three_pages/2.htm"_s);
    search.dialog->_TimerTimer();
    QVERIFY(search.waitForPage());
    QCOMPARE(listLines(search.dialog.get()).size(), 5);

    // The page without a current-page mark ends the search.
    search.servePage(u"mall_flagship_three_pages/3.htm"_s);
    prompt.answerNext(Prompt::Answer::No);
    search.dialog->_TimerTimer();
    QVERIFY(search.waitForPage());
    QCOMPARE(prompt.last().text, u"完成搜索,共搜索到 5 个符合条件的商品.是否马上加入下载源?"_s);
    QVERIFY(control<QFrame>(search.dialog.get(), "_ProcessPanel")->isHidden());
    QVERIFY(search.dialog->isVisible());
    const QStringList lines = listLines(search.dialog.get());
    QCOMPARE(lines.size(), 5);
    for (const QString &line : lines)
        QVERIFY2(line.startsWith(u"http://detail.tmall.com/item.htm?id="_s), qPrintable(line));

    // The browser asks for its icon too: the listing requests count.
    QList<TestHttpServer::Request> requests;
    for (const TestHttpServer::Request &request : search.shop.requests()) {
        if (request.path == u"/search.htm")
            requests.append(request);
    }
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(
        requests.at(0).query,
        QByteArray("orderType=hotsell_desc&viewType=grid&keyword=%C8%B9&lowPrice=&highPrice="));
    QCOMPARE(requests.at(2).query,
             QByteArray("search=y&orderType=hotsell_desc&viewType=grid&keyword=%C8%B9&pageNo=3"
                        "&tsearch=y"));
    // The link label opens the last request.
    QCOMPARE(control<QLabel>(search.dialog.get(), "RzURLLabel1")->toolTip(),
             u"http://"_s + search.shop.hostAndPort() +
                 u"/search.htm?search=y&orderType=hotsell_desc&viewType=grid&keyword=%C8%B9"
                 u"&pageNo=3&tsearch=y#anchor"_s);
}

void TestAddUrl::browserCookiesGoWithTheShopRequests()
{
    DialogSearch search;
    QVERIFY(search.dialog->GetIECookie(search.shop.url(u"/search.htm"_s).toString()).isEmpty());

    // A cookie the shop sets in the program's browser window.
    TestHttpServer::Response verified;
    verified.body = "<html>ok</html>";
    verified.headers = {{"Set-Cookie", "verified=yes; Path=/"}};
    search.shop.serve(u"/search.htm"_s, verified);
    auto *label = control<QLabel>(search.dialog.get(), "RzURLLabel1");
    label->setToolTip(search.shop.url(u"/search.htm"_s).toString());
    search.dialog->RzURLLabel1Click();
    QTRY_COMPARE_WITH_TIMEOUT(
        search.dialog->GetIECookie(search.shop.url(u"/search.htm?x=1"_s).toString()),
        u"verified=yes"_s, 20000);

    RecordingPrompt prompt;
    search.servePage(u"standard_45_items_on_3_pages/1.htm"_s);
    search.shop.clearRequests();
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    // The browser window may still ask for more, such as its icon: the dialog's post counts.
    QList<TestHttpServer::Request> posts;
    for (const TestHttpServer::Request &request : search.shop.requests()) {
        if (request.method == "POST")
            posts.append(request);
    }
    QCOMPARE(posts.size(), 1);
    const TestHttpServer::Request &request = posts.constFirst();
    QCOMPARE(request.header("Cookie"), QByteArray("verified=yes"));
    QCOMPARE(request.header("Accept-Language"), QByteArray("zh-CN"));
    QVERIFY(request.header("User-Agent").contains("MSIE 9.0"));
    QCOMPARE(listLines(search.dialog.get()).size(), 20);
}

void TestAddUrl::optionRowsComeWithRow20_data()
{
    QTest::addColumn<QList<int>>("missing"); // option rows taken away before the opening
    QTest::addColumn<QStringList>("rows");   // NM|ParaValue of rows 20 to 22 afterwards

    const QString row20 = u"20|"_s;
    const QString row21 = u"21|"_s;
    const QString row22 = u"22|0"_s;
    QTest::newRow("all three missing")
        << QList<int>{20, 21, 22} << QStringList{row20, row21, row22};
    // Row 20 stands for the three: while it is there, nothing is added.
    QTest::newRow("21 and 22 missing") << QList<int>{21, 22} << QStringList{row20};
    QTest::newRow("22 missing") << QList<int>{22} << QStringList{row20, u"21|kept"_s};
    // The rows that are there keep their values and are not made twice.
    QTest::newRow("20 and 22 missing")
        << QList<int>{20, 22} << QStringList{row20, u"21|kept"_s, row22};
}

void TestAddUrl::optionRowsComeWithRow20()
{
    QFETCH(QList<int>, missing);
    QFETCH(QStringList, rows);

    StoreFixture store(u"addurl"_s);
    store.exec(u"insert into _Parameter(NM,ParaValue,ParaDesc) select 20,'','x' "
               u"union all select 21,'kept','x' union all select 22,'0','x'"_s);
    for (int key : missing)
        store.exec(u"delete from _Parameter where NM="_s + QString::number(key));
    RecordingPrompt prompt;
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    QVERIFY(prompt.shown().isEmpty());
    QCOMPARE(store.column(u"select NM||'|'||ParaValue from _Parameter where NM between 20 and 22 "
                          u"order by NM"_s),
             rows);
}

void TestAddUrl::browserControlIsNamed()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{}, nullptr, store.programFolder());
    QVERIFY(dialog.browserPage());
    QCOMPARE(dialog.findChild<QWebEnginePage *>(u"EmbeddedWB1"_s), dialog.browserPage());
}

void TestAddUrl::searchButtonIsOffWhileSearching()
{
    DialogSearch search;
    RecordingPrompt prompt;
    QFile first(Listings + u"standard_45_items_on_3_pages/1.htm"_s);
    QVERIFY(first.open(QIODevice::ReadOnly));
    TestHttpServer::Response slow;
    slow.body = first.readAll();
    slow.contentType = "text/html; charset=utf-8";
    slow.delayMs = 500; // long enough to click while the first page loads
    search.shop.serve(u"/search.htm"_s, slow);

    auto *button = control<QPushButton>(search.dialog.get(), "_Search");
    bool clickedWhileLoading = false;
    QTimer watcher;
    watcher.setInterval(5);
    connect(&watcher, &QTimer::timeout, &watcher, [&] {
        if (search.shop.requests().size() == 1) {
            watcher.stop();
            QTest::mouseClick(button, Qt::LeftButton);
            clickedWhileLoading = true;
        }
    });
    watcher.start();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(clickedWhileLoading);
    QVERIFY(search.waitForPage());
    QCOMPARE(search.shop.requests().size(), 1);
    QCOMPARE(listLines(search.dialog.get()).size(), 20);

    // Waiting for the next page is searching too.
    QVERIFY(search.timer()->isActive());
    QVERIFY(!button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(search.timer()->isActive());
    QCOMPARE(search.shop.requests().size(), 1);

    control<QPushButton>(search.dialog.get(), "_Cancel2")->click();
    QVERIFY(button->isEnabled());
}

void TestAddUrl::browserIgnoresTheLateFinishOfATimedOutLoad()
{
    TestHttpServer shop;
    QVERIFY(shop.start());
    TestHttpServer::Response stalled;
    stalled.body = "<html><body>stalled</body></html>";
    stalled.delayMs = 2000;
    shop.serve(u"/stalled.htm"_s, stalled);
    shop.serve(u"/search.htm"_s, "<html><body><p>page two</p></body></html>");

    QWebEngineProfile profile; // off the record
    ListingBrowserPage page(&profile);
    QCOMPARE(loadAndRead(page, shop.url(u"/stalled.htm"_s), 200), QString());
    // Asked as a search asks: a keyword the engine escapes its own way, and a fragment.
    const QUrl next(u"http://"_s + shop.hostAndPort() +
                        u"/search.htm?search=y&keyword=it's+%C8%B9(1)&pageNo=2&tsearch=y#anchor"_s,
                    QUrl::StrictMode);
    QVERIFY(loadAndRead(page, next, 20000).contains(u"<p>page two</p>"_s));
}

void TestAddUrl::repeatingShopEndsTheSearch_data()
{
    QTest::addColumn<int>("shopType");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("found");

    QFile standard(Listings + u"standard_45_items_on_3_pages/1.htm"_s);
    QVERIFY(standard.open(QIODevice::ReadOnly));
    QByteArray endless = standard.readAll();
    endless.replace("<span class=\"page-info\">1/3</span>",
                    "<span class=\"page-info\">1/99999</span>");
    QTest::newRow("standard shop reporting 99999 pages") << 0 << endless << 20;

    // The page marks whatever page was asked for as the current one.
    QFile flagship(Listings + u"mall_flagship_three_pages/1.htm"_s);
    QVERIFY(flagship.open(QIODevice::ReadOnly));
    QByteArray everyPage = flagship.readAll();
    everyPage.replace("</body>", "<script>var asked = /pageNo=(\\d+)/.exec(location.search);"
                                 "if (asked) document.querySelector('.page-cur').textContent ="
                                 " asked[1];</script></body>");
    QTest::newRow("flagship shop marking every page current") << 4 << everyPage << 3;
}

void TestAddUrl::repeatingShopEndsTheSearch()
{
    QFETCH(int, shopType);
    QFETCH(QByteArray, page);
    QFETCH(int, found);

    DialogSearch search(shopType);
    RecordingPrompt prompt;
    search.shop.serve(u"/search.htm"_s, page, "text/html; charset=utf-8");
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    QCOMPARE(listLines(search.dialog.get()).size(), found);
    QVERIFY(search.timer()->isActive());

    // The second page brings no item the first did not: the search is over.
    prompt.answerNext(Prompt::Answer::No);
    search.dialog->_TimerTimer();
    QVERIFY(search.waitForPage());
    QVERIFY(!search.timer()->isActive());
    QCOMPARE(prompt.last().text, u"完成搜索,共搜索到 "_s + QString::number(found) +
                                     u" 个符合条件的商品.是否马上加入下载源?"_s);
    QVERIFY(control<QFrame>(search.dialog.get(), "_ProcessPanel")->isHidden());
    QCOMPARE(listLines(search.dialog.get()).size(), found);
    int listings = 0;
    for (const TestHttpServer::Request &request : search.shop.requests())
        listings += request.path == u"/search.htm" ? 1 : 0;
    QCOMPARE(listings, 2);
}

void TestAddUrl::cancelledSearchStaysOutOfTheNext()
{
    DialogSearch search;
    RecordingPrompt prompt;
    // The keyword 裙 (%C8%B9) finds items 10xx; the keyword shoe finds items 90xx on the same
    // three pages. The page 2 of 裙 is slow.
    QList<QByteArray> pages;
    for (const QString &file : {u"1.htm"_s, u"2.htm"_s, u"3.htm"_s})
        pages << fixture(u"standard_45_items_on_3_pages/"_s + file);
    search.shop.answer(u"/search.htm"_s, [&](const TestHttpServer::Request &request) {
        const QByteArray asked = request.body + request.query;
        const int page = asked.contains("pageNum=3") ? 3 : asked.contains("pageNum=2") ? 2 : 1;
        QByteArray body = pages.at(page - 1);
        if (asked.contains("keyword=shoe"))
            body.replace("item.htm?id=10", "item.htm?id=90");
        return htmlAnswer(body, asked.contains("%C8%B9") && page == 2 ? 3000 : 0);
    });
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    QCOMPARE(listLines(search.dialog.get()).size(), 20);

    // Cancel while the page 2 of 裙 loads, then search for shoe at once.
    auto *searchButton = control<QPushButton>(search.dialog.get(), "_Search");
    QTimer watcher;
    watcher.setInterval(5);
    connect(&watcher, &QTimer::timeout, &watcher, [&] {
        if (search.shop.requests().size() == 2) {
            watcher.stop();
            control<QPushButton>(search.dialog.get(), "_Cancel2")->click();
            QTimer::singleShot(50, searchButton, [&] {
                control<QLineEdit>(search.dialog.get(), "_Keyword")->setText(u"shoe"_s);
                QTest::mouseClick(searchButton, Qt::LeftButton);
            });
        }
    });
    watcher.start();
    prompt.answerNext(Prompt::Answer::No);
    search.dialog->_TimerTimer();
    QTRY_VERIFY_WITH_TIMEOUT(!prompt.shown().isEmpty(), 15000);
    QTest::qWait(3500); // past the slow page's answer

    // The search for shoe reads its own three pages in order, and only its items.
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.last().text, u"完成搜索,共搜索到 45 个符合条件的商品.是否马上加入下载源?"_s);
    const QStringList lines = listLines(search.dialog.get());
    QCOMPARE(lines.size(), 45);
    for (const QString &line : lines)
        QVERIFY2(line.contains(u"?id=90"_s), qPrintable(line));
    QStringList asked;
    for (const TestHttpServer::Request &request : search.shop.requests()) {
        const QByteArray text = request.body + request.query;
        asked << QString::fromLatin1(request.method) + u' ' +
                     (text.contains("%C8%B9") ? u"裙"_s : u"shoe"_s) + u' ' +
                     QString::fromLatin1(text.contains("pageNum=")
                                             ? text.mid(text.indexOf("pageNum="))
                                             : QByteArray("first"));
    }
    QCOMPARE(asked, (QStringList{u"POST 裙 first"_s, u"POST 裙 pageNum=2"_s, u"POST shoe first"_s,
                                 u"POST shoe pageNum=2"_s, u"POST shoe pageNum=3"_s}));
}

void TestAddUrl::addingEndsTheSearch()
{
    DialogSearch search;
    RecordingPrompt prompt;
    search.servePage(u"standard_45_items_on_3_pages/1.htm"_s);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    QVERIFY(search.timer()->isActive()); // waiting for page 2

    // The lines found so far are added while the search waits: the dialog closes, and so
    // does its search.
    prompt.answerNext(Prompt::Answer::Yes);
    QTest::mouseClick(control<QPushButton>(search.dialog.get(), "_StartDownload"), Qt::LeftButton);
    QVERIFY(search.waitForInsertion());
    QVERIFY(search.dialog->isHidden());
    QCOMPARE(search.dialog->result(), int(QDialog::Accepted));
    QVERIFY(!search.timer()->isActive());
    QTest::qWait(600);
    QCOMPARE(search.shop.requests().size(), 1);
    // The question, and what it added; nothing of the search came after.
    QCOMPARE(prompt.shown().size(), 2);
    QCOMPARE(prompt.last().text, u"已添加 20 个, 跳过已有 0 个."_s);
    QCOMPARE(search.store.column(u"select count(*) from TB_URL"_s), QStringList{u"20"_s});
}

void TestAddUrl::searchWaitsWhileAddingAsks()
{
    DialogSearch search;
    HookedPrompt prompt;
    search.servePage(u"standard_45_items_on_3_pages/1.htm"_s);
    search.dialog->_SearchClick();
    QVERIFY(search.waitForPage());
    QVERIFY(search.timer()->isActive()); // waiting for page 2

    // The seller reads the question for longer than the wait between pages: no page comes
    // meanwhile, so no second question is put over this one (its Yes would close the dialog
    // under it).
    prompt.whileShown = [](const QString &) {
        QTest::qWait(600);
    };
    prompt.recorded().answerNext(Prompt::Answer::No);
    QTest::mouseClick(control<QPushButton>(search.dialog.get(), "_StartDownload"), Qt::LeftButton);
    QCOMPARE(prompt.recorded().shown().size(), 1);
    QCOMPARE(search.shop.requests().size(), 1);
    QVERIFY(search.dialog->isVisible());

    // After No the search goes on where it waited.
    QVERIFY(search.timer()->isActive());
    search.servePage(u"standard_45_items_on_3_pages/2.htm"_s);
    QTRY_COMPARE(search.shop.requests().size(), 2);
    search.dialog->_Cancel2Click();
}

void TestAddUrl::addIsOffWhileAPageLoads()
{
    DialogSearch search;
    RecordingPrompt prompt;
    search.shop.serve(u"/search.htm"_s,
                      htmlAnswer(fixture(u"standard_45_items_on_3_pages/1.htm"_s), 500));
    auto *add = control<QPushButton>(search.dialog.get(), "_StartDownload");
    bool enabledWhileLoading = true;
    QTimer watcher;
    watcher.setInterval(5);
    connect(&watcher, &QTimer::timeout, &watcher, [&] {
        if (search.shop.requests().size() == 1) {
            watcher.stop();
            enabledWhileLoading = add->isEnabled();
            // Pressed all the same: no question comes, and the page goes on loading.
            QTest::mouseClick(add, Qt::LeftButton);
        }
    });
    watcher.start();
    search.dialog->_SearchClick();
    QTRY_VERIFY(!watcher.isActive());
    QVERIFY(!enabledWhileLoading);
    QVERIFY(search.waitForPage());
    QVERIFY(prompt.shown().isEmpty());
    QCOMPARE(listLines(search.dialog.get()).size(), 20);
    // Between pages the lines found so far may be added.
    QVERIFY(search.timer()->isActive());
    QVERIFY(add->isEnabled());
    search.dialog->_Cancel2Click();
}

void TestAddUrl::slowModeWaitsAtLeastItsSeconds()
{
    DialogSearch search;
    RecordingPrompt prompt;
    control<QCheckBox>(search.dialog.get(), "chkslow")->click();
    control<QSpinBox>(search.dialog.get(), "_sec")->setValue(1);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    const QByteArray first = fixture(u"standard_45_items_on_3_pages/1.htm"_s);
    const QByteArray second = fixture(u"standard_45_items_on_3_pages/2.htm"_s);
    search.shop.answer(u"/search.htm"_s, [&](const TestHttpServer::Request &request) {
        arrivals << clock.elapsed();
        return htmlAnswer(request.body.contains("pageNum=2") ? second : first);
    });
    // The wait starts once the page has been read.
    qint64 waitStarted = -1;
    QObject readWatch;
    connect(search.dialog->shopSearch(), &ShopSearch::loadingChanged, &readWatch,
            [&](bool loading) {
                if (!loading && waitStarted < 0)
                    waitStarted = clock.elapsed();
            });
    // Each wait starts where a new search has read its first page, at a time of its own.
    for (int sample = 0; sample < 5; ++sample) {
        arrivals.clear();
        waitStarted = -1;
        search.dialog->_SearchClick();
        QVERIFY(search.waitForPage());
        QVERIFY(search.timer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(arrivals.size(), 2, 5000);
        control<QPushButton>(search.dialog.get(), "_Cancel2")->click();
        QVERIFY2(arrivals.at(1) - waitStarted >= 1000,
                 qPrintable(u"the next page came after %1 ms"_s.arg(arrivals.at(1) - waitStarted)));
    }
}

void TestAddUrl::slowModeFollowsEveryToggle_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("mouse click") << u"mouse"_s;
    QTest::newRow("space key") << u"key"_s;
    QTest::newRow("accessibility toggle") << u"accessibility"_s;
    QTest::newRow("set by the program") << u"program"_s;
}

void TestAddUrl::slowModeFollowsEveryToggle()
{
    QFETCH(QString, how);
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *slow = control<QCheckBox>(&dialog, "chkslow");
    auto *seconds = control<QSpinBox>(&dialog, "_sec");
    auto *timer = dialog.shopSearch()->pageTimer();
    const auto toggle = [&] {
        if (how == u"mouse") {
            QTest::mouseClick(slow, Qt::LeftButton, {}, QPoint(6, slow->height() / 2));
        } else if (how == u"key") {
            slow->setFocus();
            QTest::keyClick(slow, Qt::Key_Space);
        } else if (how == u"accessibility") {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(slow);
            QVERIFY(accessible && accessible->actionInterface());
            accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        } else {
            slow->setChecked(!slow->isChecked());
        }
    };
    toggle();
    QVERIFY(slow->isChecked());
    QVERIFY(seconds->isEnabled());
    QCOMPARE(timer->interval(), 3000);
    toggle();
    QVERIFY(!slow->isChecked());
    QVERIFY(!seconds->isEnabled());
    QCOMPARE(timer->interval(), 200);
}

void TestAddUrl::secondsShowBesideTheirUnit()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *seconds = control<QSpinBox>(&dialog, "_sec");
    QVERIFY(seconds->isVisible());
    const QRect spin(seconds->mapTo(&dialog, QPoint(0, 0)), seconds->size());
    const QRect unit = secondsUnitRect(&dialog);
    QVERIFY2(unit.isValid(), "no 秒 shown");
    QVERIFY2(!spin.intersects(unit),
             qPrintable(u"_sec %1,%2 %3x%4 covers 秒 at %5,%6"_s.arg(spin.x())
                            .arg(spin.y())
                            .arg(spin.width())
                            .arg(spin.height())
                            .arg(unit.x())
                            .arg(unit.y())));
    // Nor does it cover the caption before it.
    auto *slow = control<QCheckBox>(&dialog, "chkslow");
    const QString caption = slow->text().section(u' ', 0, 0);
    QStyleOptionButton option;
    option.initFrom(slow);
    option.text = slow->text();
    const QRect contents =
        slow->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, slow);
    const int captionEnd =
        slow->mapTo(&dialog,
                    QPoint(contents.left() + slow->fontMetrics().horizontalAdvance(caption), 0))
            .x();
    QVERIFY2(spin.left() >= captionEnd, qPrintable(u"%1 < %2"_s.arg(spin.left()).arg(captionEnd)));
}

void TestAddUrl::pageTextIsShownAsPlainText_data()
{
    QTest::addColumn<int>("page"); // the page that holds the picture
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to"); // WATCHED stands for the watched file's path
    QTest::addColumn<QString>("shown"); // WATCHED as above; empty: the error box
    QTest::newRow("count in the error box")
        << 1 << QByteArray("<span> 45 </span>") << QByteArray("<span><img src=\"WATCHED\"></span>")
        << QString();
    // Only the first page's page info is read as a number; a later one is only shown.
    QTest::newRow("page info in the caption")
        << 2 << QByteArray("<span class=\"page-info\">2/3</span>")
        << QByteArray("<span class=\"page-info\"><img src=\"WATCHED\">2/3</span>")
        << u"正在搜索中...(40/45) 页:<img src=\"WATCHED\">2/3"_s;
}

void TestAddUrl::pageTextIsShownAsPlainText()
{
    QFETCH(int, page);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, shown);

    QTemporaryDir dir;
    const QString watched = dir.filePath(u"picture.png"_s);
    {
        QFile picture(watched);
        QVERIFY(picture.open(QIODevice::WriteOnly));
        QImage(4, 4, QImage::Format_RGB32).save(&picture, "PNG");
    }
    FileOpenWatch watch(watched);
    if (!watch.works())
        QSKIP("no file watch on this platform");

    DialogSearch search;
    QByteArray hostile = fixture(u"standard_45_items_on_3_pages/%1.htm"_s.arg(page));
    to.replace("WATCHED", QFile::encodeName(watched));
    shown.replace(u"WATCHED"_s, watched);
    QVERIFY(hostile.contains(from));
    hostile.replace(from, to);

    // The program's own boxes: the error box is read and closed as the seller would.
    QString boxText;
    QString boxShown;
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, &closer, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        closer.stop();
        QTest::qWait(100); // laid out and painted
        boxText = box->text();
        if (auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s))
            boxShown = shownText(label);
        box->done(QMessageBox::Ok);
    });
    closer.start();
    if (page == 1) {
        search.shop.serve(u"/search.htm"_s, hostile, "text/html; charset=utf-8");
        search.dialog->_SearchClick();
        QVERIFY(search.waitForPage());
    } else {
        search.servePage(u"standard_45_items_on_3_pages/1.htm"_s);
        search.dialog->_SearchClick();
        QVERIFY(search.waitForPage());
        search.shop.serve(u"/search.htm"_s, hostile, "text/html; charset=utf-8");
        search.dialog->_TimerTimer();
        QVERIFY(search.waitForPage());
    }
    auto *caption = control<QLabel>(search.dialog.get(), "_lblCaption");
    QTest::qWait(200); // laid out and painted
    closer.stop();
    control<QPushButton>(search.dialog.get(), "_Cancel2")->click();

    QVERIFY2(!watch.opened(), "the page's picture was read from the disk");
    if (shown.isEmpty()) {
        const QString expected =
            u"'<img src=\""_s + watched + u"\">' is not a valid integer value"_s;
        QVERIFY2(boxText.startsWith(expected), qPrintable(boxText));
        QVERIFY2(boxShown.startsWith(expected), qPrintable(boxShown));
    } else {
        QVERIFY2(boxText.isEmpty(), qPrintable(boxText));
        QCOMPARE(caption->text(), shown);
        QCOMPARE(shownText(caption), shown);
    }
}

void TestAddUrl::reopensAtOnceAfterClosingDuringABrowserLoad()
{
    StoreFixture store(u"addurl"_s);
    store.addGroup(u"店"_s);
    TestHttpServer shop;
    QVERIFY(shop.start());
    shop.serve(u"/search.htm"_s, htmlAnswer(fixture(u"mall_flagship_three_pages/1.htm"_s), 20000));
    AppSettings settings;
    settings.TmallDomain = shop.hostAndPort();
    QWidget opener;
    RecordingPrompt prompt;
    int reloads = 0;
    const auto reload = [&] {
        ++reloads;
    };

    // A flagship search, and the dialog closed while its page loads.
    QVERIFY(TfrmFormAddURL::OpenForGroups(&opener, store.db(), settings, {u"店"_s}, reload));
    auto *dialog = opener.findChild<TfrmFormAddURL *>();
    QVERIFY(dialog->isVisible());
    control<QComboBox>(dialog, "_Type")->setCurrentIndex(ShopTypeMallFlagship);
    control<QLineEdit>(dialog, "_TaobaoURL")->setText(u"http://"_s + shop.hostAndPort());
    control<QPushButton>(dialog, "_Search")->click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->browserPage()->isLoading(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(shop.requests().cbegin(), shop.requests().cend(),
                                         [](const TestHttpServer::Request &request) {
                                             return request.path == u"/search.htm";
                                         }),
                             10000);
    QElapsedTimer clock;
    clock.start();
    dialog->reject();
    QVERIFY(dialog->isHidden());
    QVERIFY(!dialog->browserPage()->isLoading());
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

    // The seller presses the toolbar button again a moment later: the dialog is there at once.
    QTest::qWait(300);
    QVERIFY(TfrmFormAddURL::OpenForGroups(&opener, store.db(), settings, {u"店"_s}, reload));
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->shopSearch()->isRunning());
    dialog->reject();
    QCOMPARE(reloads, 0);
}

void TestAddUrl::commandsAreOffWhileTheLinesGoIn()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.setGroupTag(7);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    constexpr int Lines = 20000;
    QStringList lines;
    for (int i = 1; i <= Lines; ++i)
        lines << u"http://item.taobao.com/item.htm?id=%1,宝贝,%2,9.5"_s.arg(i).arg(i % 7);
    auto *list = control<QPlainTextEdit>(&dialog, "_URL");
    list->setPlainText(lines.join(u'\n'));
    auto *search = control<QPushButton>(&dialog, "_Search");
    auto *add = control<QPushButton>(&dialog, "_StartDownload");
    auto *cancel = control<QPushButton>(&dialog, "RzBitBtn1");
    auto *caption = control<QLabel>(&dialog, "_lblCaption");

    // While the rows go in, the seller presses every command that must not run beside them:
    // another search (it would empty the list), the add button again, the cancel button, Esc
    // and the close box (the dialog would close without OK, and the list would not reload).
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    QStringList pressed;
    QStringList captions;
    QTimer seller;
    seller.setInterval(0);
    connect(&seller, &QTimer::timeout, &seller, [&] {
        if (!dialog.isInserting())
            return;
        captions << caption->text();
        if (!pressed.isEmpty())
            return;
        pressed << (search->isEnabled() ? u"search on"_s : u"search off"_s)
                << (add->isEnabled() ? u"add on"_s : u"add off"_s)
                << (cancel->isEnabled() ? u"cancel on"_s : u"cancel off"_s)
                << (list->isReadOnly() ? u"list read-only"_s : u"list editable"_s);
        QTest::mouseClick(search, Qt::LeftButton);
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        QTest::keyClick(list, Qt::Key_Delete);
        pressed << (dialog.isVisible() ? u"open"_s : u"closed"_s);
    });
    seller.start();
    QTest::mouseClick(add, Qt::LeftButton);
    QVERIFY(dialog.isInserting());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isInserting(), 120000);
    seller.stop();

    QCOMPARE(pressed, (QStringList{u"search off"_s, u"add off"_s, u"cancel off"_s,
                                   u"list read-only"_s, u"open"_s}));
    // The window answered between slices of rows, and showed how far they had come.
    QVERIFY2(captions.size() >= 2, qPrintable(QString::number(captions.size())));
    QVERIFY2(captions.constLast().startsWith(u"正在添加至下载源...("_s),
             qPrintable(captions.constLast()));
    QCOMPARE(prompt.shown().size(), 2);
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(store.column(u"select count(*) from TB_URL where uGroup=7"_s),
             QStringList{QString::number(Lines)});
    QVERIFY(search->isEnabled());
    QVERIFY(add->isEnabled());
    QVERIFY(cancel->isEnabled());
}

void TestAddUrl::restoringTheDialogKeepsWhatItShows_data()
{
    QTest::addColumn<bool>("searching");
    QTest::newRow("pasted links") << false;
    QTest::newRow("a search between pages") << true;
}

// Minimized and restored (by the seller, or with the main window), the dialog is the same
// opening: the list, the edits and the search stay as they were. Only an opening restores.
void TestAddUrl::restoringTheDialogKeepsWhatItShows()
{
    QFETCH(bool, searching);
    DialogSearch search;
    RecordingPrompt prompt;
    TfrmFormAddURL *dialog = search.dialog.get();
    auto *list = control<QPlainTextEdit>(dialog, "_URL");
    if (searching) {
        search.servePage(u"standard_45_items_on_3_pages/1.htm"_s);
        dialog->_SearchClick();
        QVERIFY(search.waitForPage());
    } else {
        list->setPlainText(
            u"http://item.taobao.com/item.htm?id=1\nhttp://item.taobao.com/item.htm?id=2"_s);
    }
    auto *keyword = control<QLineEdit>(dialog, "_Keyword");
    keyword->setText(u"鞋"_s);
    const QString shown = list->toPlainText();
    const QString count = lineCount(dialog);
    QVERIFY(!shown.isEmpty());

    dialog->setWindowState(Qt::WindowMinimized);
    dialog->setWindowState(Qt::WindowNoState);
    QVERIFY(dialog->isVisible());
    QCOMPARE(list->toPlainText(), shown);
    QCOMPARE(lineCount(dialog), count);
    QCOMPARE(keyword->text(), u"鞋"_s);
    QCOMPARE(dialog->shopSearch()->isRunning(), searching);
    QCOMPARE(search.timer()->isActive(), searching);
    QVERIFY(prompt.shown().isEmpty());

    // The next opening starts afresh.
    dialog->reject();
    dialog->show();
    QVERIFY(list->toPlainText().isEmpty());
    QCOMPARE(lineCount(dialog), u"共 0 项"_s);
}

int main(int argc, char *argv[])
{
    // The browser engine shares its drawing contexts; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestAddUrl test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_addurl.moc"
