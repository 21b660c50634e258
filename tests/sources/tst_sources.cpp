/*
 * Tests the code that turns pasted text and shop pages into stored item lines. Pasted lines go
 * through CorrectItemLines, CheckItemLines and SplitItemLine, then into the TB_URL table through
 * InsertSourceLines or the stepwise SourceLineInsertion. A shop search goes from CheckShopSearch
 * to StartListingSearch and NextListingRequest, and ParseListingPage reads saved pages, carrying
 * its progress in a ListingSearchState between calls. Each test function gets a fresh temporary
 * folder and data module from init, and cleanup removes both, so no rows carry over from one test
 * to the next.
 */
#include "sources/itemlinks.h"
#include "sources/listingparsers.h"
#include "sources/shopsearch.h"
#include "store/tadomain.h"
#include "support/textcodec.h"
#include "support/textroutines.h"
#include "testhttpserver.h"
#include "waitforrequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// Item-link prefixes built from the two default item hosts. Every correction, check, split and
// insertion below that takes no settings of its own uses these, so the expected canonical links
// are on these two hosts.
const ItemLinkPrefixes Prefixes =
    ItemLinkPrefixes::fromHosts(u"item.taobao.com"_s, u"detail.tmall.com"_s);

// The folder of saved pages comes from a compile-time macro, so the build must define it; the
// listing searches sit in its listings subfolder.
const QString FixtureRoot = QStringLiteral(ORVANE_SOURCES_FIXTURES);
// Default settings, for the calls whose domains need not change; the tests that change hosts build
// their own AppSettings.
const AppSettings Settings;

// Reads a saved file as text. An unreadable or missing file gives an empty string rather than a
// failure, which is why listingSearch checks that each page file exists before parsing it.
QString readUtf8(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// One search of a listing folder: its expected.txt names the shop type, the HTTPS choice and
// the pages read in order with the step each leads to; lines.txt holds the list afterwards.
struct ListingScript
{
    // Stays 0 when expected.txt has no type line.
    int shopType = 0;
    // True unless an https line is present; then any value other than yes turns it off.
    bool https = true;
    QList<QStringList> pages; // file, step, argument, caption
};

// Lines are split on line feeds and fields on tabs. For example
// "page<TAB>1.htm<TAB>next<TAB>2<TAB>caption" appends {1.htm, next, 2, caption} to pages; lines
// with an unknown key are ignored.
ListingScript readListingScript(const QString &folder)
{
    ListingScript script;
    const QStringList lines = readUtf8(folder + u"/expected.txt"_s).split(u'\n');
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        QStringList fields = line.split(u'\t');
        // The key is taken off the front so the remaining fields start at index 0; value(0) gives
        // an empty string when a line has no field after its key, and toInt of that is 0.
        const QString key = fields.takeFirst();
        if (key == u"type"_s)
            script.shopType = fields.value(0).toInt();
        else if (key == u"https"_s)
            script.https = fields.value(0) == u"yes"_s;
        else if (key == u"page"_s)
            script.pages.append(fields);
    }
    return script;
}

// Maps a step to the word expected.txt uses for it, so one page's outcome can be compared as plain
// text.
QString stepName(ListingStep step)
{
    switch (step) {
    case ListingStep::NextPage:
        return u"next"_s;
    case ListingStep::FinalPrompt:
        return u"final"_s;
    case ListingStep::NoResult:
        return u"none"_s;
    case ListingStep::Error:
        return u"error"_s;
    }
    return {};
}

// The insert variant a final prompt should carry: the old layout gets B, the mall flagship gets C,
// and every other type, including -1 and the standard shop, gets A.
InsertVariant variantOfShopType(int shopType)
{
    if (shopType == ShopTypeOld)
        return InsertVariant::B;
    return shopType == ShopTypeMallFlagship ? InsertVariant::C : InsertVariant::A;
}

// The three warnings CheckShopSearch gives: this one when the host belongs to neither domain, the
// next when a shop address is typed for a mall type, the last when a mall address is typed for a
// shop type.
const QString AddressWarning = u"请确认淘宝店铺地址是否正确．"_s;
const QString MallWarning = u"请输入正确的天猫商城店铺地址.(格式 http://xxxx.tmall.com)"_s;
const QString ShopWarning = u"请输入正确的淘宝C店店铺地址."_s;

// One TB_URL row as storedRows reads it; sales and price are kept as the text the query returns.
struct StoredRow
{
    int group;
    QString id;
    QString link;
    QString title;
    QString sales;
    QString price;
};

} // namespace

// Qt Test runs every private slot as a test; a slot ending in _data supplies the rows its namesake
// fetches with QFETCH.
class TestSources : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void correctItemLink_data();
    void correctItemLink();
    void checkItemLines_data();
    void checkItemLines();
    void checkMessageTexts();
    void autoCorrectKeepsARefusedLineAsPasted();
    void autoCorrectLinkForms_data();
    void autoCorrectLinkForms();
    void autoCorrectTakesTheConfiguredHosts();
    void splitItemLine_data();
    void splitItemLine();

    void insertSkipsDuplicates();
    void insertWritesTheVariantColumns();
    void insertKeepsRowsBeforeAFailure();
    void insertEveryLineThatPassesTheCheck();
    void insertRefusesLinesThatFailTheCheck();
    void insertStoresNumbersTheColumnsHold_data();
    void insertStoresNumbersTheColumnsHold();
    void insertCutsLongTextsToTheirColumns();
    void insertStoresAMissingTitleAsEmptyText();
    void insertionInStepsLetsTheLoopRun();
    void insertionInStepsStopsAtAFailure();
    void groupNumberAndOptionRows();

    void shopSearchCheck_data();
    void shopSearchCheck();
    void encodeKeyword_data();
    void encodeKeyword();
    void listingRequests_data();
    void listingRequests();
    void keywordAddsNoRequestField_data();
    void keywordAddsNoRequestField();
    void searchStartResetsTheState();
    void pageAnswersBelongToTheirSearch();
    void searchTimerInterval_data();
    void searchTimerInterval();
    void searchRequestsReachTheShop();

    void listingSearch_data();
    void listingSearch();
    void listingSkipsLinesTheListHolds();
    void listingSkipsLinksWithoutANumericId();
    void listingTitlesStayOnTheirLine_data();
    void listingTitlesStayOnTheirLine();
    void listingStopsAtThePageLimit_data();
    void forwardFinderSearchesOnce_data();
    void forwardFinderSearchesOnce();
    void forwardFinderAnswersAnyOrder();
    void listingStopsAtThePageLimit();

private:
    // Reads back the stored item rows of the current test's database.
    QList<StoredRow> storedRows() const;

    // Both are owned here: made in init and deleted in cleanup for each test function.
    QTemporaryDir *m_dir = nullptr;
    TADOMain *m_module = nullptr;
};

// DataModuleCreate is handed the folder with a trailing slash and returns an empty string on
// success; any other text fails the test before it runs.
void TestSources::init()
{
    m_dir = new QTemporaryDir;
    m_module = new TADOMain(u"sources"_s);
    QCOMPARE(m_module->DataModuleCreate(m_dir->path() + u'/'), QString());
}

// The module is deleted first, while the folder it was created in still exists.
void TestSources::cleanup()
{
    delete m_module;
    delete m_dir;
}

// Only rows with tag 0 are read, in Uniqid order, so rows come back in insertion order and a row
// of another partition, such as the tag 1 row made in insertSkipsDuplicates, is never counted.
QList<StoredRow> TestSources::storedRows() const
{
    QList<StoredRow> rows;
    QSqlQuery query(m_module->ADOConn());
    query.exec(u"select uGroup,num_iid,detail_url,title,SaleNum,SalePrice from TB_URL "
               "where tag=0 order by Uniqid"_s);
    // Columns are read by position, in the order the select lists them and StoredRow declares its
    // fields.
    while (query.next())
        rows.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                     query.value(3).toString(), query.value(4).toString(),
                     query.value(5).toString()});
    return rows;
}

// CorrectItemLink keeps only the parameter named id, forces http, trims blanks and keeps any
// fields after the first comma; a line without a parameter named exactly id, in any case, is
// returned untouched.
void TestSources::correctItemLink_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("extra parameters around the id")
        << u"http://item.taobao.com/item.htm?spm=x&id=123&ns=1"_s
        << u"http://item.taobao.com/item.htm?id=123"_s;
    QTest::newRow("https") << u"https://detail.tmall.com/item.htm?id=9"_s
                           << u"http://detail.tmall.com/item.htm?id=9"_s;
    QTest::newRow("blanks trimmed") << u"  http://item.taobao.com/item.htm?id=5 \t"_s
                                    << u"http://item.taobao.com/item.htm?id=5"_s;
    QTest::newRow("fields after the link kept")
        << u"http://item.taobao.com/item.htm?a=1&id=77,标题,3,9.90"_s
        << u"http://item.taobao.com/item.htm?id=77,标题,3,9.90"_s;
    QTest::newRow("no query unchanged")
        << u"http://item.taobao.com/item123"_s << u"http://item.taobao.com/item123"_s;
    QTest::newRow("no id unchanged")
        << u" http://item.taobao.com/item.htm?x=1"_s << u" http://item.taobao.com/item.htm?x=1"_s;
    QTest::newRow("empty line unchanged") << QString() << QString();
    // Only text before the first comma is the link: here it is already canonical, and the "&x"
    // after the comma is field text, not a parameter.
    QTest::newRow("the link ends at the first comma")
        << u"http://item.taobao.com/item.htm?id=1,t&x"_s
        << u"http://item.taobao.com/item.htm?id=1,t&x"_s;
    // user_id ends in id but is not named id, so the later parameter wins.
    QTest::newRow("a parameter whose name ends in id comes first")
        << u"https://detail.tmall.com/item.htm?user_id=2200754921&id=52000000401"_s
        << u"http://detail.tmall.com/item.htm?id=52000000401"_s;
    // The name ali_trackid ends in the letters of "id=", so matching has to be on whole parameter
    // names.
    QTest::newRow("a value holding id= comes first")
        << u"http://item.taobao.com/item.htm?ali_trackid=2:mm_26632258_3504122:1461143547_265&id=5200,t"_s
        << u"http://item.taobao.com/item.htm?id=5200,t"_s;
    QTest::newRow("the parameter in capitals") << u"http://item.taobao.com/item.htm?spm=1&ID=7"_s
                                               << u"http://item.taobao.com/item.htm?id=7"_s;
    QTest::newRow("the fragment is no part of the id")
        << u"http://item.taobao.com/item.htm?id=12#desc"_s
        << u"http://item.taobao.com/item.htm?id=12"_s;
    // Only the scheme and the parameter name are rewritten; host and path keep their capitals.
    QTest::newRow("scheme in capitals") << u"HTTPS://DETAIL.TMALL.COM/ITEM.HTM?ID=5"_s
                                        << u"http://DETAIL.TMALL.COM/ITEM.HTM?id=5"_s;
    QTest::newRow("no parameter named id unchanged")
        << u"http://item.taobao.com/item.htm?pid=5&xid=6,t"_s
        << u"http://item.taobao.com/item.htm?pid=5&xid=6,t"_s;
}

// No prefixes are passed: this correction works on any host.
void TestSources::correctItemLink()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(CorrectItemLink(line), expected);
}

// Columns: the pasted lines, whether CorrectItemLines runs before the check, and the numbered
// entries the message must end with.
void TestSources::checkItemLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("autoCorrect");
    QTest::addColumn<QStringList>("badLines");

    const QString extra = u"http://item.taobao.com/item.htm?spm=x&id=123&ns=1"_s;
    const QString https = u"https://item.taobao.com/item.htm?id=123"_s;
    QTest::newRow("extra parameters corrected") << QStringList{extra} << true << QStringList();
    // Uncorrected, the extra parameters fail the check, which takes only the canonical form.
    QTest::newRow("extra parameters uncorrected")
        << QStringList{extra} << false << QStringList{u"第 1 行:"_s + extra};
    QTest::newRow("https corrected") << QStringList{https} << true << QStringList();
    QTest::newRow("https uncorrected")
        << QStringList{https} << false << QStringList{u"第 1 行:"_s + https};
    // The prefix match ignores case, and fields after the link are allowed.
    QTest::newRow("prefix in other case, mall, fields")
        << QStringList{u"HTTP://Detail.Tmall.com/item.htm?id=8,t,1,2"_s} << false << QStringList();
    // Numbering counts every entry, empty and blank ones included, though those are not reported:
    // entry 4 fails for its fragment and entry 5 for its host.
    QTest::newRow("line numbers count empty lines")
        << QStringList{u"http://item.taobao.com/item.htm?id=1"_s, QString(), u"  "_s,
                       u"http://item.taobao.com/item.htm?id=123#x"_s,
                       u"http://shop.example.com/item.htm?id=5"_s}
        << false
        << QStringList{u"第 4 行:http://item.taobao.com/item.htm?id=123#x"_s,
                       u"第 5 行:http://shop.example.com/item.htm?id=5"_s};
    QTest::newRow("no id") << QStringList{u"http://item.taobao.com/item.htm?id="_s} << false
                           << QStringList{u"第 1 行:http://item.taobao.com/item.htm?id="_s};
    QTest::newRow("a value holding id= before the id")
        << QStringList{u"https://item.taobao.com/item.htm?ali_trackid=2:mm_1:2&id=5200"_s} << true
        << QStringList();
    const QString otherHost = u" http://shop.example.com/item.htm?spm=1&id=5"_s;
    // After correction the first line passes; the second keeps its pasted form, and the message
    // shows it with its leading blank trimmed.
    QTest::newRow("a refused line is named as pasted")
        << QStringList{extra, otherHost} << true
        << QStringList{u"第 2 行:http://shop.example.com/item.htm?spm=1&id=5"_s};
    // 50 digits is the column width, so this id passes while 51, 60 and 2000 digits below fail.
    const QString id50 = QString(50, u'9');
    QTest::newRow("an id as long as its column")
        << QStringList{u"http://item.taobao.com/item.htm?id="_s + id50} << false << QStringList();
    for (const int digits : {51, 60, 2000}) {
        const QString link = u"http://detail.tmall.com/item.htm?id="_s + QString(digits, u'1');
        QTest::newRow(qPrintable(u"an id of %1 digits"_s.arg(digits)))
            << QStringList{link + u",t"_s} << false << QStringList{u"第 1 行:"_s + link + u",t"_s};
    }
    // The phone host is not one of the prefixes, so without correction the line fails.
    const QString mobile = u"https://detail.m.tmall.com/item.htm?id=612345678901"_s;
    QTest::newRow("a phone link uncorrected")
        << QStringList{mobile} << false << QStringList{u"第 1 行:"_s + mobile};
}

// The message is a header, a quote and two CRLFs, then each bad entry followed by two CRLFs. For
// bad entries a and b the tail is "\"\r\n\r\n" + a + "\r\n\r\n" + b + "\r\n\r\n"; only this tail
// is compared here, and checkMessageTexts covers the header.
void TestSources::checkItemLines()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, autoCorrect);
    QFETCH(QStringList, badLines);

    if (autoCorrect)
        lines = CorrectItemLines(lines, Prefixes);
    const QString message = CheckItemLines(lines, Prefixes);
    if (badLines.isEmpty()) {
        QCOMPARE(message, QString());
        return;
    }
    QString expected;
    for (const QString &bad : badLines)
        expected += bad + u"\r\n\r\n"_s;
    QVERIFY(message.endsWith(u"\"\r\n\r\n"_s + expected));
}

// A line that cannot be corrected comes back exactly as pasted, blanks included; the empty entry
// stays, so entry numbers still match what was pasted. The fourth line fails on its id of 4x.
void TestSources::autoCorrectKeepsARefusedLineAsPasted()
{
    const QStringList pasted = {
        u" http://item.taobao.com/item.htm?spm=x&id=123&ns=1"_s,
        u" http://shop.example.com/item.htm?spm=1&id=5 "_s,
        QString(),
        u"https://detail.tmall.com/item.htm?user_id=1&id=4x"_s,
    };
    QCOMPARE(CorrectItemLines(pasted, Prefixes),
             (QStringList{u"http://item.taobao.com/item.htm?id=123"_s, pasted.at(1), QString(),
                          pasted.at(3)}));
}

// Each row pastes one line; a non-empty expected value is the single corrected line that must then
// pass the check.
void TestSources::autoCorrectLinkForms_data()
{
    // An empty expected line: the line is refused, stays as pasted and the check names it.
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");

    const QString shop = u"http://item.taobao.com/item.htm?id=612345678901"_s;
    const QString mall = u"http://detail.tmall.com/item.htm?id=612345678901"_s;

    // The phone and international item pages.
    QTest::newRow("phone page") << u"https://h5.m.taobao.com/awp/core/detail.htm?id=612345678901"_s
                                << shop;
    QTest::newRow("international page")
        << u"https://m.intl.taobao.com/detail/detail.html?spm=a2141&id=612345678901&ns=1"_s << shop;
    QTest::newRow("mall phone page")
        << u"https://detail.m.tmall.com/item.htm?spm=a&id=612345678901&skuId=4"_s << mall;
    // The world site carries the id in the path, /item/<digits>.htm; it is rewritten to the shop
    // item link.
    QTest::newRow("world site path") << u"https://world.taobao.com/item/612345678901.htm"_s << shop;
    QTest::newRow("world site path with a query")
        << u"http://world.taobao.com/item/612345678901.htm?spm=a21wu.1#detail"_s << shop;
    QTest::newRow("host and parameter in capitals")
        << u"HTTPS://Detail.M.TMALL.com/item.htm?ID=612345678901"_s << mall;
    // The bare mall domain counts as the mall.
    QTest::newRow("the domain itself") << u"https://tmall.com/item.htm?id=612345678901"_s << mall;
    // Outer blanks are trimmed and other parameters dropped, while the fields after the first
    // comma stay.
    QTest::newRow("fields after a phone link kept")
        << u" https://detail.m.tmall.com/item.htm?id=612345678901&a=1,标题,3,9.90 "_s
        << mall + u",标题,3,9.90"_s;
    QTest::newRow("an id as long as its column")
        << u"https://h5.m.taobao.com/awp/core/detail.htm?id="_s + QString(50, u'9')
        << u"http://item.taobao.com/item.htm?id="_s + QString(50, u'9');

    // Share text: one item among other words.
    QTest::newRow("share text")
        << u"看看这个 https://detail.m.tmall.com/item.htm?id=612345678901&spm=a 宝贝不错"_s << mall;
    QTest::newRow("share text in brackets")
        << u"【淘宝】https://item.taobao.com/item.htm?id=612345678901「宝贝标题」点击链接直接打开"_s
        << shop;
    QTest::newRow("share text, link first")
        << u"https://world.taobao.com/item/612345678901.htm 宝贝不错"_s << shop;
    // The same id twice is one item, so the line is still accepted.
    QTest::newRow("share text, one item twice")
        << u"手机 https://detail.m.tmall.com/item.htm?id=612345678901 电脑 "
           u"https://detail.tmall.com/item.htm?id=612345678901"_s
        << mall;
    // A link on the domain with no id does not count as a second item.
    QTest::newRow("share text, a link of the domain without an id")
        << u"https://detail.m.tmall.com/item.htm?id=612345678901 来自 https://www.tmall.com/"_s
        << mall;

    // Refused.
    QTest::newRow("short link") << u"【淘宝】https://m.tb.cn/h.5abCD?tk=XyZ 「宝贝标题」"_s
                                << QString();
    // The host has to end with the domain; more labels after it make another host.
    QTest::newRow("domain followed by another host")
        << u"https://taobao.com.evil.example/item.htm?id=612345678901"_s << QString();
    QTest::newRow("phone host followed by another host")
        << u"https://h5.m.taobao.com.evil.example/awp/core/detail.htm?id=612345678901"_s
        << QString();
    // The domain must start at a label boundary, so a longer name ending in its letters is not the
    // domain.
    QTest::newRow("domain inside a longer name")
        << u"https://eviltaobao.com/item.htm?id=612345678901"_s << QString();
    QTest::newRow("mall domain inside a longer name")
        << u"https://detail.eviltmall.com/item.htm?id=612345678901"_s << QString();
    // Any user part before the host refuses the line, whether the host after it is the real one or
    // not.
    QTest::newRow("domain as user name")
        << u"https://taobao.com@evil.example/item.htm?id=612345678901"_s << QString();
    QTest::newRow("user name on a real host")
        << u"https://user@detail.m.tmall.com/item.htm?id=612345678901"_s << QString();
    QTest::newRow("user and password on a real host")
        << u"https://u:p@h5.m.taobao.com/awp/core/detail.htm?id=612345678901"_s << QString();
    QTest::newRow("backslash before the real host")
        << u"https://evil.example\\@detail.m.tmall.com/item.htm?id=612345678901"_s << QString();
    // An escaped letter in the host is not unescaped into a match.
    QTest::newRow("escaped host") << u"https://detail.m.tm%61ll.com/item.htm?id=612345678901"_s
                                  << QString();
    QTest::newRow("ftp") << u"ftp://detail.m.tmall.com/item.htm?id=612345678901"_s << QString();
    QTest::newRow("scheme with letters before http")
        << u"xhttps://detail.m.tmall.com/item.htm?id=612345678901"_s << QString();
    QTest::newRow("no scheme") << u"detail.m.tmall.com/item.htm?id=612345678901"_s << QString();
    QTest::newRow("id with a letter")
        << u"https://detail.m.tmall.com/item.htm?id=6123a45678901"_s << QString();
    QTest::newRow("empty id") << u"https://detail.m.tmall.com/item.htm?id=&spm=a"_s << QString();
    // The id must be plain ASCII digits as typed: escapes, full-width and other-script digits all
    // refuse the line.
    QTest::newRow("escaped digits")
        << u"https://detail.m.tmall.com/item.htm?id=%36%31"_s << QString();
    QTest::newRow("full-width digits")
        << u"https://detail.m.tmall.com/item.htm?id=６１２３"_s << QString();
    // An id broken by a digit that ends the link is not cut short into another item's.
    QTest::newRow("a full-width digit inside the id")
        << u"https://detail.m.tmall.com/item.htm?id=61234５678901"_s << QString();
    QTest::newRow("full-width digits after the id")
        << u"https://detail.tmall.com/item.htm?id=612345６７８９０１"_s << QString();
    QTest::newRow("an Arabic-Indic digit after the id")
        << u"http://item.taobao.com/item.htm?id=1٢"_s << QString();
    // An id split by a blank is refused rather than read as its first part.
    QTest::newRow("an id wrapped by a chat app")
        << u"看 https://detail.tmall.com/item.htm?id=6123456 78901 不错"_s << QString();
    QTest::newRow("a world path id broken by a digit")
        << u"https://world.taobao.com/item/61234５.htm"_s << QString();
    QTest::newRow("id longer than its column")
        << u"https://detail.m.tmall.com/item.htm?id="_s + QString(51, u'1') << QString();
    QTest::newRow("world path id with a letter")
        << u"https://world.taobao.com/item/61234x.htm"_s << QString();
    QTest::newRow("world path id with a letter beside an item link")
        << u"https://world.taobao.com/item/61234x.htm 同款 "
           u"https://world.taobao.com/item/612345678901.htm"_s
        << QString();
    QTest::newRow("world path without an id")
        << u"https://world.taobao.com/item/.htm"_s << QString();
    QTest::newRow("world path on another host")
        << u"https://world.taobao.com.evil.example/item/612345678901.htm"_s << QString();
    // Two ids, or a path id and a parameter id that disagree, leave the item unclear and refuse
    // the line.
    QTest::newRow("two ids in one link")
        << u"https://detail.m.tmall.com/item.htm?id=612345678901&id=612345678902"_s << QString();
    QTest::newRow("world path and a different id parameter")
        << u"https://world.taobao.com/item/612345678901.htm?id=612345678902"_s << QString();
    // Share text with two different items, or a real link beside a look-alike, is refused as a
    // whole.
    QTest::newRow("share text with two items")
        << u"https://detail.m.tmall.com/item.htm?id=612345678901 和 "
           u"https://h5.m.taobao.com/awp/core/detail.htm?id=612345678902"_s
        << QString();
    QTest::newRow("share text with a look-alike beside a real link")
        << u"https://detail.m.tmall.com/item.htm?id=612345678901 "
           u"https://taobao.com.evil.example/item.htm?id=612345678901"_s
        << QString();
    // A real host with no item path or id is refused.
    QTest::newRow("a real host without an item")
        << u"https://shop123.taobao.com/?spm=a"_s << QString();
}

// A refused line must come back unchanged, and the check must name it blank-trimmed as entry 1; an
// accepted line must equal the expected link and pass the check with no message.
void TestSources::autoCorrectLinkForms()
{
    QFETCH(QString, pasted);
    QFETCH(QString, expected);

    const QStringList corrected = CorrectItemLines({pasted}, Prefixes);
    const QString message = CheckItemLines(corrected, Prefixes);
    if (expected.isEmpty()) {
        QCOMPARE(corrected, QStringList{pasted});
        QVERIFY2(message.endsWith(u"\"\r\n\r\n第 1 行:"_s + TrimBlanks(pasted) + u"\r\n\r\n"_s),
                 qPrintable(message));
        return;
    }
    QCOMPARE(corrected, QStringList{expected});
    QCOMPARE(message, QString());
}

// The correction builds its phone, world-site and canonical hosts from the settings. The domain is
// given in mixed case and still matches the lower-case hosts, and the last line, on the default
// mall domain, is no longer known, so it stays as pasted and fails as entry 4.
void TestSources::autoCorrectTakesTheConfiguredHosts()
{
    AppSettings settings;
    settings.TaobaoItemHost = u"item.shop.test"_s;
    settings.TmallItemHost = u"detail.mall.test"_s;
    settings.TaobaoDomain = u"Shop.Test"_s;
    settings.TmallDomain = u"mall.test"_s;
    const ItemLinkPrefixes prefixes = ItemLinkPrefixes::fromSettings(settings);

    const QStringList pasted = {
        u"https://h5.m.shop.test/awp/core/detail.htm?id=5"_s,
        u"看看 https://detail.m.mall.test/item.htm?id=6&spm=a 不错"_s,
        u"https://world.shop.test/item/7.htm"_s,
        u"https://detail.m.tmall.com/item.htm?id=8"_s,
    };
    const QStringList corrected = CorrectItemLines(pasted, prefixes);
    QCOMPARE(corrected, (QStringList{u"http://item.shop.test/item.htm?id=5"_s,
                                     u"http://detail.mall.test/item.htm?id=6"_s,
                                     u"http://item.shop.test/item.htm?id=7"_s, pasted.at(3)}));
    QVERIFY(CheckItemLines(corrected, prefixes)
                .endsWith(u"\r\n\r\n第 4 行:"_s + pasted.at(3) + u"\r\n\r\n"_s));
}

// Whole texts, compared exactly: the check header names both canonical forms built from the
// prefixes, the empty-list message adds a hint, and the progress caption shows index over count,
// 3/10 here.
void TestSources::checkMessageTexts()
{
    QCOMPARE(CheckItemLines({u"x"_s}, Prefixes),
             u"以下淘宝宝贝链接地址格式不正确,请重新输入.格式如: "
             u"http://item.taobao.com/item.htm?id=数字\r\n"
             "或 http://detail.tmall.com/item.htm?id=数字\"\r\n\r\n第 1 行:x\r\n\r\n"_s);
    QCOMPARE(
        EmptyItemListMessage(Prefixes),
        u"请输入淘宝的宝贝链接地址.格式如:http://item.taobao.com/item.htm?id=数字或 "
        "http://detail.tmall.com/item.htm?id=数字\r\n(提示:可添加多个宝贝链接地址,一行一个宝贝链接地址)"_s);
    QCOMPARE(InsertProgressCaption(3, 10), u"正在添加至下载源...(3/10)"_s);
}

// Variant A reads link, title, sales, price; B reads everything after the link as the title; C is
// used with mall links. Missing or non-numeric sales and price are stored as "0".
void TestSources::splitItemLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("variant");
    QTest::addColumn<QStringList>("expected"); // id, link, title, sales, price

    const QString link = u"http://item.taobao.com/item.htm?id=42"_s;
    const auto A = int(InsertVariant::A);
    const auto B = int(InsertVariant::B);
    const auto C = int(InsertVariant::C);

    QTest::newRow("A bare link") << link << A << QStringList{u"42"_s, link, {}, u"0"_s, u"0"_s};
    QTest::newRow("A all fields") << link + u",好宝贝,15,100.50"_s << A
                                  << QStringList{u"42"_s, link, u"好宝贝"_s, u"15"_s, u"100.50"_s};
    QTest::newRow("A link and title")
        << link + u",好宝贝"_s << A << QStringList{u"42"_s, link, u"好宝贝"_s, u"0"_s, u"0"_s};
    // Neither field is a plain number, so both become "0".
    QTest::newRow("A non-numeric sales and price")
        << link + u",t,多,¥9"_s << A << QStringList{u"42"_s, link, u"t"_s, u"0"_s, u"0"_s};
    // With more than four fields the title is the first field and sales and price both fall to 0.
    QTest::newRow("A comma in title")
        << link + u",a,b,3,4"_s << A << QStringList{u"42"_s, link, u"a"_s, u"0"_s, u"0"_s};
    QTest::newRow("B title with commas")
        << link + u",a,b"_s << B << QStringList{u"42"_s, link, u"a,b"_s, u"0"_s, u"0"_s};
    QTest::newRow("B bare link") << link << B << QStringList{u"42"_s, link, {}, u"0"_s, u"0"_s};
    // The link is stored in its canonical form, whatever the case it was typed in.
    QTest::newRow("A prefix in upper case") << u"HTTP://ITEM.TAOBAO.COM/ITEM.HTM?ID=42,t"_s << A
                                            << QStringList{u"42"_s, link, u"t"_s, u"0"_s, u"0"_s};
    QTest::newRow("B prefix in upper case") << u"http://item.taobao.com/item.htm?ID=42"_s << B
                                            << QStringList{u"42"_s, link, {}, u"0"_s, u"0"_s};
    QTest::newRow("C prefix in upper case")
        << u"HTTP://DETAIL.TMALL.COM/ITEM.HTM?ID=3004"_s << C
        << QStringList{
               u"3004"_s, u"http://detail.tmall.com/item.htm?id=3004"_s, {}, u"0"_s, u"0"_s};
    QTest::newRow("C mall link")
        << u"http://detail.tmall.com/item.htm?id=77"_s << C
        << QStringList{u"77"_s, u"http://detail.tmall.com/item.htm?id=77"_s, {}, u"0"_s, u"0"_s};
}

// All five fields are compared as one list, so a difference shows every field at once.
void TestSources::splitItemLine()
{
    QFETCH(QString, line);
    QFETCH(int, variant);
    QFETCH(QStringList, expected);
    const ItemLineFields fields = SplitItemLine(line, InsertVariant(variant), Prefixes);
    QCOMPARE((QStringList{fields.id, fields.link, fields.title, fields.sales, fields.price}),
             expected);
}

// Two rows are stored first: item 1 under tag 0 in group 9, and item 3 under tag 1.
void TestSources::insertSkipsDuplicates()
{
    QSqlQuery query(m_module->ADOConn());
    QVERIFY(query.exec(u"insert into TB_URL(tag,uGroup,num_iid,detail_url) "
                       "select 0,9,'1','http://item.taobao.com/item.htm?id=1'"_s));
    // The duplicate test is per partition: an item of another one is no duplicate.
    QVERIFY(query.exec(u"insert into TB_URL(tag,uGroup,num_iid,detail_url) "
                       "select 1,9,'3','http://detail.tmall.com/item.htm?id=3'"_s));

    // Of the five entries, item 1 and the second item 2 are skipped, the empty entry counts as
    // neither inserted nor skipped, and item 2 and item 3 go in.
    const QStringList lines = {
        u"http://item.taobao.com/item.htm?id=1"_s, // already stored in another group
        QString(),
        u"http://item.taobao.com/item.htm?id=2,It's, \"new\",5,12.5"_s,
        u"http://item.taobao.com/item.htm?id=2"_s, // twice in the list
        u"  http://detail.tmall.com/item.htm?id=3,标题  "_s,
    };
    QList<QPair<int, int>> progress;
    // The 0 and 4 come back as tag 0, which storedRows reads, and group 4; the callback gets a
    // 1-based index and the count, once per entry, empty ones included.
    const InsertResult result = InsertSourceLines(m_module->ADOConn(), lines, InsertVariant::A, 0,
                                                  4, Prefixes, [&](int index, int count) {
                                                      progress.append({index, count});
                                                  });

    QCOMPARE(result.errorText, QString());
    QCOMPARE(result.inserted, 2);
    QCOMPARE(result.skipped, 2);
    // Five calls, one per entry, the last being (5, 5).
    QCOMPARE(progress.size(), 5);
    QCOMPARE(progress.last(), qMakePair(5, 5));

    const QList<StoredRow> rows = storedRows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).group, 9); // not moved
    QCOMPARE(rows.at(1).group, 4);
    QCOMPARE(rows.at(1).id, u"2"_s);
    QCOMPARE(rows.at(1).title, u"It's"_s);
    QCOMPARE(rows.at(2).id, u"3"_s);
    QCOMPARE(rows.at(2).title, u"标题"_s);
    QCOMPARE(rows.at(2).sales, u"0"_s);
    QCOMPARE(rows.at(2).price, u"0"_s);
}

// Each variant is inserted with its own call, so rows come back in call order, one per call.
void TestSources::insertWritesTheVariantColumns()
{
    const QSqlDatabase db = m_module->ADOConn();
    QCOMPARE(InsertSourceLines(db, {u"http://item.taobao.com/item.htm?id=10,O'Neil, 1,2,3"_s},
                               InsertVariant::A, 0, 1, Prefixes)
                 .inserted,
             1);
    QCOMPARE(InsertSourceLines(db, {u"http://item.taobao.com/item.htm?id=11,a,b"_s},
                               InsertVariant::B, 0, 1, Prefixes)
                 .inserted,
             1);
    QCOMPARE(InsertSourceLines(db, {u"http://detail.tmall.com/item.htm?id=12"_s}, InsertVariant::C,
                               0, 1, Prefixes)
                 .inserted,
             1);
    QCOMPARE(InsertSourceLines(db, {u"http://item.taobao.com/item.htm?id=13,t,1200,100.50"_s},
                               InsertVariant::A, 0, 1, Prefixes)
                 .inserted,
             1);

    const QList<StoredRow> rows = storedRows();
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0).title, u"O'Neil"_s);
    // The leading blank keeps " 1" from being a number, so sales become 0, and price with it.
    QCOMPARE(rows.at(0).sales, u"0"_s); // " 1" is no number
    QCOMPARE(rows.at(0).price, u"0"_s);
    QCOMPARE(rows.at(1).title, u"a,b"_s);
    QCOMPARE(rows.at(2).id, u"12"_s);
    QCOMPARE(rows.at(2).title, QString());
    QCOMPARE(rows.at(3).sales, u"1200"_s);
    // The price text "100.50" is compared as a number, so its trailing zero does not matter.
    QCOMPARE(rows.at(3).price.toDouble(), 100.5);
}

// A row already written stays when a later one fails, and the run stops there: item 3 never goes
// in. The error text carries the database's own message.
void TestSources::insertKeepsRowsBeforeAFailure()
{
    QSqlQuery query(m_module->ADOConn());
    // A trigger makes the second insert fail, as a full disk or a broken file would.
    QVERIFY(query.exec(u"create trigger refuse before insert on TB_URL when new.num_iid='2' "
                       "begin select raise(abort, 'refused'); end"_s));
    const InsertResult result = InsertSourceLines(m_module->ADOConn(),
                                                  {u"http://item.taobao.com/item.htm?id=1"_s,
                                                   u"http://item.taobao.com/item.htm?id=2"_s,
                                                   u"http://item.taobao.com/item.htm?id=3"_s},
                                                  InsertVariant::A, 0, 1, Prefixes);
    QVERIFY(result.errorText.contains(u"refused"_s));
    QCOMPARE(result.inserted, 1);
    QCOMPARE(storedRows().size(), 1);
}

// 3000 items, an empty entry put in at index 10 and a repeat of item 5 make 3002 entries, so the
// last progress is (3002, 3002), with 3000 inserted and 1 skipped.
void TestSources::insertionInStepsLetsTheLoopRun()
{
    // Enough lines for many slices: between them, a timer of the window gets its turn.
    QStringList lines;
    for (int i = 1; i <= 3000; ++i)
        lines << u"http://item.taobao.com/item.htm?id=%1,t,1,2"_s.arg(i);
    lines.insert(10, QString());
    lines << u"http://item.taobao.com/item.htm?id=5"_s; // stored already
    SourceLineInsertion insertion(m_module->ADOConn(), lines, InsertVariant::A, 0, 4, Prefixes);
    QSignalSpy progress(&insertion, &SourceLineInsertion::progress);
    QSignalSpy finished(&insertion, &SourceLineInsertion::finished);
    int ticks = 0;
    QTimer window;
    window.setInterval(0);
    // Counts how often the zero-interval timer fires, that is, how often the event loop ran
    // between slices of the insertion.
    connect(&window, &QTimer::timeout, &window, [&] { ++ticks; });
    window.start();
    insertion.start();
    QVERIFY(insertion.isRunning());
    // start only schedules the work; every row goes in once the event loop runs, which
    // finished.wait provides.
    QVERIFY(finished.isEmpty()); // nothing went in before the event loop ran
    QVERIFY(finished.wait(60000));
    window.stop();

    QVERIFY(!insertion.isRunning());
    QCOMPARE(insertion.result().errorText, QString());
    QCOMPARE(insertion.result().inserted, 3000);
    QCOMPARE(insertion.result().skipped, 1);
    QCOMPARE(storedRows().size(), 3000);
    QCOMPARE(storedRows().constLast().group, 4);
    // The timer must fire at least once between each pair of progress signals, which shows each
    // slice hands the loop back.
    QVERIFY2(ticks >= progress.size() - 1, qPrintable(u"%1 ticks"_s.arg(ticks)));
    QCOMPARE(progress.constLast(), (QVariantList{3002, 3002}));
}

// The failure ends the stepwise run as it ends the plain one: the row before it stays and item 3
// is not written.
void TestSources::insertionInStepsStopsAtAFailure()
{
    QSqlQuery query(m_module->ADOConn());
    QVERIFY(query.exec(u"create trigger refuse before insert on TB_URL when new.num_iid='2' "
                       "begin select raise(abort, 'refused'); end"_s));
    SourceLineInsertion insertion(m_module->ADOConn(),
                                  {u"http://item.taobao.com/item.htm?id=1"_s,
                                   u"http://item.taobao.com/item.htm?id=2"_s,
                                   u"http://item.taobao.com/item.htm?id=3"_s},
                                  InsertVariant::A, 0, 1, Prefixes);
    QSignalSpy finished(&insertion, &SourceLineInsertion::finished);
    insertion.start();
    QVERIFY(finished.wait());
    QVERIFY(insertion.result().errorText.contains(u"refused"_s));
    QCOMPARE(insertion.result().inserted, 1);
    QCOMPARE(storedRows().size(), 1);
    // Waits a little longer so that a second finished signal would be caught.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
}

// GroupNumber finds a group by its name, here one holding a quote, and returns its row id; an
// unknown name is not an error and gives 0.
void TestSources::groupNumberAndOptionRows()
{
    QSqlDatabase db = m_module->ADOConn();
    QSqlQuery query(db);
    QVERIFY(query.exec(u"insert into TB_Groups(GroupName,Tag) values('鞋''s',0)"_s));
    const qint64 shoes = query.lastInsertId().toLongLong();
    QCOMPARE(GroupNumber(db, u"鞋's"_s).value, shoes);
    const StoreResult<qint64> missing = GroupNumber(db, u"缺"_s);
    QVERIFY(missing.ok());
    QCOMPARE(missing.value, 0);

    // CreateShopSearchOptionRows makes rows 12, 20, 21 and 22 of _Parameter when row 20 is absent,
    // and returns an empty string on success.
    QVERIFY(query.exec(u"delete from _Parameter where NM in (12,20,21,22)"_s));
    QCOMPARE(OptionRowExists(db, 20).value, false);
    QCOMPARE(CreateShopSearchOptionRows(db), QString());
    for (const int key : {12, 20, 21, 22})
        QVERIFY2(OptionRowExists(db, key).value, qPrintable(QString::number(key)));
    // Once row 20 is there, a missing row 21 is not made again.
    QVERIFY(query.exec(u"delete from _Parameter where NM=21"_s));
    QCOMPARE(CreateShopSearchOptionRows(db), QString());
    QCOMPARE(OptionRowExists(db, 21).value, false);
    // Without the table the call returns error text instead of an empty string.
    QVERIFY(query.exec(u"drop table _Parameter"_s));
    QVERIFY(!CreateShopSearchOptionRows(db).isEmpty());
}

// The check and the insertion agree: lines in capitals pass the check and are stored in the
// canonical lower-case form with a lower-case id.
void TestSources::insertEveryLineThatPassesTheCheck()
{
    const QStringList lines = {u"http://item.taobao.com/item.htm?ID=1"_s,
                               u"HTTP://DETAIL.TMALL.COM/ITEM.HTM?ID=2,标题,3,4"_s,
                               u"http://item.taobao.com/item.htm?id=3"_s};
    QCOMPARE(CheckItemLines(lines, Prefixes), QString());
    const InsertResult result =
        InsertSourceLines(m_module->ADOConn(), lines, InsertVariant::A, 0, 1, Prefixes);
    QCOMPARE(result.errorText, QString());
    QCOMPARE(result.inserted, 3);
    const QList<StoredRow> rows = storedRows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).id, u"1"_s);
    QCOMPARE(rows.at(0).link, u"http://item.taobao.com/item.htm?id=1"_s);
    QCOMPARE(rows.at(1).id, u"2"_s);
    QCOMPARE(rows.at(1).link, u"http://detail.tmall.com/item.htm?id=2"_s);
    QCOMPARE(rows.at(1).title, u"标题"_s);
    QCOMPARE(rows.at(1).sales, u"3"_s);
}

void TestSources::insertRefusesLinesThatFailTheCheck()
{
    // What a list read back may hold besides item lines: a piece of a title, a link elsewhere,
    // an id longer than its column. None of them is stored.
    const QStringList lines = {
        u"http://item.taobao.com/item.htm?id=1,宝贝"_s,
        u"http://evil.example/x?id=999001,2,3"_s,
        u"宝贝,1,2"_s,
        u"http://detail.tmall.com/item.htm?id="_s + QString(60, u'7'),
        u"http://detail.tmall.com/item.htm?id=2"_s,
    };
    // The table is emptied before each variant, or the second and third runs would skip the two
    // lines as already stored. In each variant the other host, the text without a link and the
    // 60-digit id are refused, giving 3.
    for (const InsertVariant variant : {InsertVariant::A, InsertVariant::B, InsertVariant::C}) {
        QSqlQuery(m_module->ADOConn()).exec(u"delete from TB_URL"_s);
        const InsertResult result =
            InsertSourceLines(m_module->ADOConn(), lines, variant, 0, 1, Prefixes);
        QCOMPARE(result.errorText, QString());
        QCOMPARE(result.inserted, 2);
        QCOMPARE(result.refused, 3);
        QStringList ids;
        for (const StoredRow &row : storedRows())
            ids << row.id + u'|' + row.link;
        QCOMPARE(ids, (QStringList{u"1|http://item.taobao.com/item.htm?id=1"_s,
                                   u"2|http://detail.tmall.com/item.htm?id=2"_s}));
    }
}

// Sales keep their whole part while it fits 32 bits and become 0 beyond that; a price too large
// for a double is stored as 0.
void TestSources::insertStoresNumbersTheColumnsHold_data()
{
    QTest::addColumn<QString>("sales");
    QTest::addColumn<QString>("price");
    QTest::addColumn<qlonglong>("storedSales");
    QTest::addColumn<double>("storedPrice");

    QTest::newRow("plain") << u"15"_s << u"12.50"_s << 15LL << 12.5;
    QTest::newRow("sales keep their whole part") << u"10.5"_s << u"1"_s << 10LL << 1.0;
    QTest::newRow("largest 32-bit sales") << u"2147483647"_s << u"1"_s << 2147483647LL << 1.0;
    QTest::newRow("sales beyond 32 bits") << u"2147483648"_s << u"1"_s << 0LL << 1.0;
    QTest::newRow("sales of 21 digits") << u"100000000000000000000"_s << u"1"_s << 0LL << 1.0;
    QTest::newRow("price that is not finite") << u"1"_s << QString(400, u'9') << 1LL << 0.0;
}

void TestSources::insertStoresNumbersTheColumnsHold()
{
    QFETCH(QString, sales);
    QFETCH(QString, price);
    QFETCH(qlonglong, storedSales);
    QFETCH(double, storedPrice);

    // A variant A line with exactly four fields after the link, so sales and price are read from
    // the third and fourth.
    const QString line = u"http://item.taobao.com/item.htm?id=7,t,"_s + sales + u',' + price;
    QCOMPARE(
        InsertSourceLines(m_module->ADOConn(), {line}, InsertVariant::A, 0, 1, Prefixes).errorText,
        QString());
    QSqlQuery query(m_module->ADOConn());
    // typeof checks that sales were stored as an integer, not as text.
    QVERIFY(query.exec(u"select SaleNum, SalePrice, typeof(SaleNum) from TB_URL"_s));
    QVERIFY(query.next());
    QCOMPARE(query.value(2).toString(), u"integer"_s);
    QCOMPARE(query.value(0).toLongLong(), storedSales);
    QCOMPARE(query.value(1).toDouble(), storedPrice);
}

// The id alone leaves the title empty, and typeof must say text, not null.
void TestSources::insertStoresAMissingTitleAsEmptyText()
{
    // The column's default is '', and every reader of titles expects text.
    QCOMPARE(InsertSourceLines(m_module->ADOConn(), {u"http://item.taobao.com/item.htm?id=5"_s},
                               InsertVariant::A, 0, 1, Prefixes)
                 .errorText,
             QString());
    QSqlQuery query(m_module->ADOConn());
    QVERIFY(query.exec(u"select typeof(title) from TB_URL"_s) && query.next());
    QCOMPARE(query.value(0).toString(), u"text"_s);
}

void TestSources::insertCutsLongTextsToTheirColumns()
{
    const QString link = u"http://item.taobao.com/item.htm?id=8"_s;
    // A character outside the BMP straddles the cut: it goes whole.
    const QString title = QString(999, u'宝') + u"𠀀"_s + QString(50000, u'x');
    // An id longer than its column is no item: it is refused, not stored cut.
    const QString longLink = link + QString(5000, u'9');
    const QStringList lines = {link + u',' + title, longLink};
    const InsertResult result =
        InsertSourceLines(m_module->ADOConn(), lines, InsertVariant::B, 0, 1, Prefixes);
    QCOMPARE(result.errorText, QString());
    QCOMPARE(result.refused, 1);

    const QList<StoredRow> rows = storedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).title, QString(999, u'宝'));
    QCOMPARE(rows.at(0).link, link);
}

// Columns: what was typed, the shop type (0 to 4, or -1 for none), the address kept, the warning,
// and whether the address box should be selected.
void TestSources::shopSearchCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("shopType");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("selectAddress");

    const QString shop = u"http://shop1.taobao.com"_s;
    const QString mall = u"http://shop2.tmall.com"_s;
    // The address keeps only scheme and host, lower-cased and on http; a category page keeps its
    // path but loses its query.
    QTest::newRow("capitals and https, path and query cut")
        << u"HTTPS://Shop1.TaoBao.com/search.htm?spm=a1&q=X"_s << 0 << shop << QString() << false;
    QTest::newRow("blanks around")
        << u"  http://shop1.taobao.com/ \t"_s << 1 << shop << QString() << false;
    QTest::newRow("no scheme") << u"shop1.taobao.com"_s << 3 << shop << QString() << false;
    QTest::newRow("category page kept")
        << u"http://shop1.taobao.com/category-123.htm?search=y&catName=%B4%F3"_s << 0
        << u"http://shop1.taobao.com/category-123.htm"_s << QString() << false;
    QTest::newRow("mall category page")
        << u"https://shop2.tmall.com/category-9.htm"_s << 4
        << u"http://shop2.tmall.com/category-9.htm"_s << QString() << false;
    QTest::newRow("mall shop") << u"http://shop2.tmall.com/?spm=1"_s << 2 << mall << QString()
                               << false;
    QTest::newRow("neither domain") << u"HTTP://www.Example.com/"_s << 0
                                    << u"http://www.example.com/"_s << AddressWarning << false;
    // A mall address under any shop type other than 2 and 4, or none, gives the shop warning and
    // selects the address; a shop address under type 2 or 4 gives the mall warning.
    QTest::newRow("mall address as a C shop") << mall + u"/x"_s << 0 << mall << ShopWarning << true;
    QTest::newRow("mall address as an old shop") << mall << 1 << mall << ShopWarning << true;
    QTest::newRow("mall address as a new design shop") << mall << 3 << mall << ShopWarning << true;
    QTest::newRow("mall address with no type chosen") << mall << -1 << mall << ShopWarning << true;
    QTest::newRow("C-shop address as a mall") << shop << 2 << shop << MallWarning << true;
    QTest::newRow("C-shop address as a flagship") << shop << 4 << shop << MallWarning << true;

    // The address goes into requests: only a host of the marketplace gets there.
    QTest::newRow("domain only in the query")
        << u"http://evil.example/?u=shop1.taobao.com"_s << 0
        << u"http://evil.example/?u=shop1.taobao.com"_s << AddressWarning << false;
    QTest::newRow("blank in the host") << u"http://shop 1.taobao.com"_s << 0
                                       << u"http://shop 1.taobao.com"_s << AddressWarning << false;
    QTest::newRow("user in the address")
        << u"http://user:pw@shop1.taobao.com"_s << 0 << u"http://user:pw@shop1.taobao.com"_s
        << AddressWarning << false;
    QTest::newRow("other scheme") << u"javascript:alert(1)//taobao.com"_s << 0
                                  << u"javascript:alert(1)//taobao.com"_s << AddressWarning
                                  << false;
    // Lower-cased, but refused: the path holds a blank, request fields and a fragment.
    QTest::newRow("category with request data")
        << u"http://shop1.taobao.com/category-1 x&pageNum=9#a.htm"_s << 0
        << u"http://shop1.taobao.com/category-1 x&pagenum=9#a.htm"_s << AddressWarning << false;
}

// The keyword is trimmed and handed back only when there is no warning.
void TestSources::shopSearchCheck()
{
    QFETCH(QString, typed);
    QFETCH(int, shopType);
    QFETCH(QString, address);
    QFETCH(QString, warning);
    QFETCH(bool, selectAddress);

    const ShopSearchCheck check = CheckShopSearch(typed, u" 连衣裙\t"_s, shopType, Settings);
    QCOMPARE(check.address, address);
    QCOMPARE(check.warning, warning);
    QCOMPARE(check.selectAddress, selectAddress);
    QCOMPARE(check.keyword, warning.isEmpty() ? u"连衣裙"_s : QString());
}

// Letters, digits and the marks shown stay as they are, a blank becomes +, and every other byte is
// written as % and two upper-case hex digits.
void TestSources::encodeKeyword_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("letters and digits") << u"abcXYZ019"_s << u"abcXYZ019"_s;
    QTest::newRow("kept marks") << u"*@._-$!'()"_s << u"*@._-$!'()"_s;
    QTest::newRow("blanks") << u"a b  c"_s << u"a+b++c"_s;
    QTest::newRow("Chinese") << u"连衣裙"_s << u"%C1%AC%D2%C2%C8%B9"_s;
    QTest::newRow("Chinese and blank") << u"女装 夏季"_s << u"%C5%AE%D7%B0+%CF%C4%BC%BE"_s;
    QTest::newRow("request syntax") << u"&=#%+?/"_s << u"%26%3D%23%25%2B%3F%2F"_s;
    QTest::newRow("other ASCII") << u"~\t\"<"_s << u"%7E%09%22%3C"_s;
    // A character outside the two-byte range still encodes; bytes in its sequence that are ASCII
    // digits stay unescaped.
    QTest::newRow("outside GBK") << u"😀"_s << u"%949%FC6"_s;
}

void TestSources::encodeKeyword()
{
    QFETCH(QString, keyword);
    QFETCH(QString, encoded);
    QCOMPARE(EncodeKeyword(keyword), encoded);
}

// Types 0, 2, 3 and -1 post to search.htm and type 1 to "/?"; later pages use pageNum, except
// types 3 and 4, which use pageNo. Type 1 writes an empty keyword as searchWord=null, and type 4
// uses its own field names and appends a fragment to the data of later pages.
void TestSources::listingRequests_data()
{
    QTest::addColumn<int>("shopType");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("page"); // 0: the first page
    QTest::addColumn<QString>("pageAddress");
    QTest::addColumn<QString>("data");

    const QString shop = u"http://shop1.taobao.com"_s;
    const QString mall = u"http://shop2.tmall.com"_s;
    const QString chinese = u"连衣裙"_s;
    const QString chineseData = u"%C1%AC%D2%C2%C8%B9"_s;
    const QString blanks = u"女装 夏季"_s;
    const QString blanksData = u"%C5%AE%D7%B0+%CF%C4%BC%BE"_s;

    QTest::newRow("0 first, empty keyword")
        << 0 << shop << QString() << 0 << shop + u"/search.htm"_s
        << u"orderType=_hotsell&viewType=grid&baobei_type=&keyword=&price1=&price2="_s;
    QTest::newRow("0 first, blanks")
        << 0 << shop << blanks << 0 << shop + u"/search.htm"_s
        << u"orderType=_hotsell&viewType=grid&baobei_type=&keyword="_s + blanksData +
               u"&price1=&price2="_s;
    QTest::newRow("0 page 2, Chinese")
        << 0 << shop << chinese << 2 << shop + u"/search.htm"_s
        << u"search=y&keyword="_s + chineseData + u"&viewType=grid&orderType=_hotsell&pageNum=2"_s;
    QTest::newRow("1 first, empty keyword")
        << 1 << shop << QString() << 0 << shop + u"/?"_s
        << u"pageNum=1&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2="
           "&searchWord=null&order=null&queryType=all&browseType=list"_s;
    QTest::newRow("1 first, Chinese")
        << 1 << shop << chinese << 0 << shop + u"/?"_s
        << u"pageNum=1&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2="
           "&searchWord="_s +
               chineseData + u"&order=null&queryType=all&browseType=list"_s;
    QTest::newRow("1 page 3, blanks")
        << 1 << shop << blanks << 3 << shop + u"/?"_s
        << u"pageNum=3&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2="
           "&searchWord="_s +
               blanksData + u"&order=null&queryType=all&browseType=list"_s;
    QTest::newRow("1 page 2, empty keyword")
        << 1 << shop << QString() << 2 << shop + u"/?"_s
        << u"pageNum=2&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2="
           "&searchWord=null&order=null&queryType=all&browseType=list"_s;
    QTest::newRow("2 first, Chinese")
        << 2 << mall << chinese << 0 << mall + u"/search.htm"_s
        << u"orderType=_hotsell&viewType=grid&baobei_type=&keyword="_s + chineseData +
               u"&price1=&price2="_s;
    QTest::newRow("2 page 2, empty keyword")
        << 2 << mall << QString() << 2 << mall + u"/search.htm"_s
        << u"search=y&keyword=&viewType=grid&orderType=_hotsell&pageNum=2"_s;
    QTest::newRow("3 first, blanks")
        << 3 << shop << blanks << 0 << shop + u"/search.htm"_s
        << u"orderType=_hotsell&viewType=grid&baobei_type=&keyword="_s + blanksData +
               u"&price1=&price2="_s;
    QTest::newRow("3 page 2, Chinese")
        << 3 << shop << chinese << 2 << shop + u"/search.htm"_s
        << u"search=y&keyword="_s + chineseData + u"&viewType=grid&orderType=_hotsell&pageNo=2"_s;
    QTest::newRow("3 page 4, empty keyword")
        << 3 << shop << QString() << 4 << shop + u"/search.htm"_s
        << u"search=y&keyword=&viewType=grid&orderType=_hotsell&pageNo=4"_s;
    QTest::newRow("4 first, empty keyword")
        << 4 << mall << QString() << 0 << mall + u"/search.htm"_s
        << u"orderType=hotsell_desc&viewType=grid&keyword=&lowPrice=&highPrice="_s;
    QTest::newRow("4 first, Chinese") << 4 << mall << chinese << 0 << mall + u"/search.htm"_s
                                      << u"orderType=hotsell_desc&viewType=grid&keyword="_s +
                                             chineseData + u"&lowPrice=&highPrice="_s;
    QTest::newRow("4 page 2, blanks")
        << 4 << mall << blanks << 2 << mall + u"/search.htm"_s
        << u"search=y&orderType=hotsell_desc&viewType=grid&keyword="_s + blanksData +
               u"&pageNo=2&tsearch=y#anchor"_s;
    // A category page replaces the search page as the address, with the same data.
    QTest::newRow("category page unchanged")
        << 0 << shop + u"/category-123.htm"_s << QString() << 0 << shop + u"/category-123.htm"_s
        << u"orderType=_hotsell&viewType=grid&baobei_type=&keyword=&price1=&price2="_s;
    QTest::newRow("old shop category page unchanged")
        << 1 << shop + u"/category-9.htm"_s << QString() << 2 << shop + u"/category-9.htm"_s
        << u"pageNum=2&catId=null&categoryName=null&encodeCategoriesName=y&price1=&price2="
           "&searchWord=null&order=null&queryType=all&browseType=list"_s;
    QTest::newRow("no type chosen, first")
        << -1 << shop << chinese << 0 << shop + u"/search.htm"_s
        << u"orderType=_hotsell&viewType=grid&baobei_type=&keyword="_s + chineseData +
               u"&price1=&price2="_s;
    QTest::newRow("no type chosen, page 2")
        << -1 << shop << QString() << 2 << shop + u"/search.htm"_s
        << u"search=y&keyword=&viewType=grid&orderType=_hotsell&pageNum=2"_s;
}

// fullAddress joins page address and data with '?', and only the mall flagship type is fetched
// with a browser.
void TestSources::listingRequests()
{
    QFETCH(int, shopType);
    QFETCH(QString, address);
    QFETCH(QString, keyword);
    QFETCH(int, page);
    QFETCH(QString, pageAddress);
    QFETCH(QString, data);

    ListingSearchState state;
    ListingRequest request = StartListingSearch(state, address, keyword, shopType);
    if (page > 0) {
        state.FCurrentPage = page;
        request = NextListingRequest(state);
    }
    QCOMPARE(request.pageAddress, pageAddress);
    QCOMPARE(request.data, data);
    QCOMPARE(request.fullAddress(), pageAddress + u'?' + data);
    QCOMPARE(request.fetch,
             shopType == ShopTypeMallFlagship ? ListingFetch::Browser : ListingFetch::Http);
}

// Types 0 to 4, each on its first page and on page 2.
void TestSources::keywordAddsNoRequestField_data()
{
    QTest::addColumn<int>("shopType");
    QTest::addColumn<int>("page");
    for (int type = 0; type <= 4; ++type) {
        QTest::addRow("type %d first", type) << type << 0;
        QTest::addRow("type %d page 2", type) << type << 2;
    }
}

// A keyword holding &, =, #, %, a blank and Chinese must change exactly one query value of the
// request and add no field or fragment. It is compared with the empty-keyword request of the same
// type and page, and the changed value, with + read as a blank, must decode from GB18030 back to
// the keyword.
void TestSources::keywordAddsNoRequestField()
{
    QFETCH(int, shopType);
    QFETCH(int, page);

    const auto requestUrl = [&](const QString &keyword) {
        ListingSearchState state;
        ListingRequest request =
            StartListingSearch(state, u"http://shop1.taobao.com"_s, keyword, shopType);
        if (page > 0) {
            state.FCurrentPage = page;
            request = NextListingRequest(state);
        }
        return request.url();
    };
    const QString keyword = u"x&pageNum=9&keyword=y#z% 连衣裙"_s;
    const QUrl plain = requestUrl(QString());
    const QUrl url = requestUrl(keyword);
    QVERIFY(url.isValid());
    QCOMPARE(url.host(), u"shop1.taobao.com"_s);
    QCOMPARE(url.fragment(), plain.fragment());

    const auto items = QUrlQuery(url).queryItems(QUrl::FullyEncoded);
    const auto plainItems = QUrlQuery(plain).queryItems(QUrl::FullyEncoded);
    QCOMPARE(items.size(), plainItems.size());
    int changed = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(items.at(i).first, plainItems.at(i).first);
        if (items.at(i).second == plainItems.at(i).second)
            continue;
        ++changed;
        QByteArray value = items.at(i).second.toLatin1();
        value.replace('+', ' ');
        QCOMPARE(DecodeGb18030(QByteArray::fromPercentEncoding(value)), keyword);
    }
    QCOMPARE(changed, 1);
}

// Everything left from an earlier search, the cancel mark included, is cleared, and the new
// address, encoded keyword and type are kept.
void TestSources::searchStartResetsTheState()
{
    ListingSearchState state;
    state.FTotalItems = 45;
    state.FPageCount = 3;
    state.FCurrentPage = 4;
    state.FPageInfo = u"3/3"_s;
    state.FCancelled = true;
    state.seenItemIds = {u"1001"_s};
    (void)StartListingSearch(state, u"http://shop2.tmall.com"_s, u"女装 夏季"_s, ShopTypeMall);
    QCOMPARE(state.FTotalItems, 0);
    QCOMPARE(state.FPageCount, 0);
    QCOMPARE(state.FCurrentPage, 0);
    QCOMPARE(state.FPageInfo, QString());
    QCOMPARE(state.FCancelled, false);
    QVERIFY(state.seenItemIds.isEmpty());
    QCOMPARE(state.address, u"http://shop2.tmall.com"_s);
    QCOMPARE(state.encodedKeyword, u"%C5%AE%D7%B0+%CF%C4%BC%BE"_s);
    QCOMPARE(state.shopType, int(ShopTypeMall));
}

// ListingAnswerBelongs tells whether a page answer still belongs to the running search;
// EndListingSearch sets the cancel mark.
void TestSources::pageAnswersBelongToTheirSearch()
{
    ListingSearchState state;
    const ListingRequest first =
        StartListingSearch(state, u"http://shop1.taobao.com"_s, u"裙"_s, ShopTypeStandard);
    QVERIFY(ListingAnswerBelongs(state, first));
    state.FCurrentPage = 2;
    const ListingRequest second = NextListingRequest(state);
    QVERIFY(ListingAnswerBelongs(state, second));

    // Cancelled while page 2 loads: its answer is dropped, and stays dropped once the next
    // search has started (which clears the cancel mark).
    EndListingSearch(state);
    QVERIFY(state.FCancelled);
    QVERIFY(!ListingAnswerBelongs(state, second));
    const ListingRequest next =
        StartListingSearch(state, u"http://shop1.taobao.com"_s, u"鞋"_s, ShopTypeStandard);
    QVERIFY(!state.FCancelled);
    QVERIFY(ListingAnswerBelongs(state, next));
    QVERIFY(!ListingAnswerBelongs(state, second));
    QVERIFY(!ListingAnswerBelongs(state, first));
    // A search started without an end before it: the earlier one's pages are dropped too.
    state.FCurrentPage = 2;
    const ListingRequest nextSecond = NextListingRequest(state);
    (void)StartListingSearch(state, u"http://shop1.taobao.com"_s, u"帽"_s, ShopTypeStandard);
    QVERIFY(!ListingAnswerBelongs(state, nextSecond));
}

// Normal mode ticks every 200 ms whatever the seconds; slow mode uses the seconds times 1000, with
// 1000 ms as the floor, so 0 seconds gives 1000.
void TestSources::searchTimerInterval_data()
{
    QTest::addColumn<bool>("slowMode");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("interval");

    QTest::newRow("normal") << false << 3 << 200;
    QTest::newRow("slow, 5 seconds") << true << 5 << 5000;
    QTest::newRow("slow, below the minimum") << true << 0 << 1000;
}

void TestSources::searchTimerInterval()
{
    QFETCH(bool, slowMode);
    QFETCH(int, seconds);
    QFETCH(int, interval);
    QCOMPARE(SearchTimerInterval(slowMode, seconds), interval);
}

// A local server stands in the domain's place, so CheckShopSearch accepts its host and port and
// cuts the typed address to scheme, host and port.
void TestSources::searchRequestsReachTheShop()
{
    TestHttpServer server;
    QVERIFY(server.start());
    const QString listings = FixtureRoot + u"/listings/standard_45_items_on_3_pages/"_s;
    // Every request to /search.htm gets page 1, so the second request only has to get an answer.
    server.serveFile(u"/search.htm"_s, listings + u"1.htm"_s);

    AppSettings settings;
    settings.TaobaoDomain = server.hostAndPort();
    const ShopSearchCheck check = CheckShopSearch(
        u"http://"_s + server.hostAndPort() + u"/shop.htm?x=1"_s, u"连衣裙 女装"_s, 0, settings);
    QCOMPARE(check.warning, QString());
    QCOMPARE(check.address, u"http://"_s + server.hostAndPort());

    ListingSearchState state;
    const ListingRequest first = StartListingSearch(state, check.address, check.keyword, 0);
    const QString page = RunPostOrGet(first.pageAddress, first.data);
    const ListingOutcome outcome = ParseListingPage(page, state, {}, settings, true);
    QCOMPARE(outcome.step, ListingStep::NextPage);
    // The first page gives 20 new lines and asks for the next page.
    QCOMPARE(outcome.newLines.size(), 20);

    const ListingRequest second = NextListingRequest(state);
    QVERIFY(!RunPostOrGet(second.pageAddress, second.data).isEmpty());

    // Both pages are posted to /search.htm with the form data as the body, encoded as in
    // listingRequests.
    const QList<TestHttpServer::Request> &requests = server.requests();
    QCOMPARE(requests.size(), 2);
    for (const TestHttpServer::Request &request : requests) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, u"/search.htm"_s);
    }
    QCOMPARE(requests.at(0).body,
             QByteArray("orderType=_hotsell&viewType=grid&baobei_type=&keyword=%C1%AC%D2%C2%C8%B9"
                        "+%C5%AE%D7%B0&price1=&price2="));
    QCOMPARE(requests.at(1).body, QByteArray("search=y&keyword=%C1%AC%D2%C2%C8%B9+%C5%AE%D7%B0"
                                             "&viewType=grid&orderType=_hotsell&pageNum=2"));
}

// Each subfolder is one row; requiring at least 15 keeps a wrong folder from passing with no rows.
void TestSources::listingSearch_data()
{
    QTest::addColumn<QString>("folder");

    // Every search in the folder, so none is forgotten.
    const QDir root(FixtureRoot + u"/listings"_s);
    const QStringList searches = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY(searches.size() >= 15);
    for (const QString &name : searches)
        QTest::newRow(qPrintable(name)) << root.filePath(name);
}

// Pages are parsed in the order of the script, each new page seeing the list built so far.
void TestSources::listingSearch()
{
    QFETCH(QString, folder);

    const ListingScript script = readListingScript(folder);
    QVERIFY(!script.pages.isEmpty());
    ListingSearchState state;
    (void)StartListingSearch(state, u"http://shop1.taobao.com"_s, QString(), script.shopType);
    QStringList list;
    for (const QStringList &page : script.pages) {
        const QString file = page.value(0);
        const QString step = page.value(1);
        QString argument = page.value(2);
        QVERIFY2(QFileInfo::exists(folder + u'/' + file), qPrintable(file));
        const ListingOutcome outcome =
            ParseListingPage(readUtf8(folder + u'/' + file), state, list, Settings, script.https);
        list += outcome.newLines;

        // One line per page, so a difference names its page.
        if (step == u"final"_s)
            argument = FinalPromptQuestion(argument.toInt());
        // Scripts write CRLF as the four characters \r\n, which become real CRLFs here.
        argument.replace(u"\\r\\n"_s, u"\r\n"_s);
        // A next step is shown by the page now reached, any other step by its message.
        const QString shown = outcome.step == ListingStep::NextPage
                                  ? QString::number(state.FCurrentPage)
                                  : outcome.message;
        QCOMPARE(QStringList({file, stepName(outcome.step), shown, outcome.caption}),
                 QStringList({file, step, argument, page.value(3)}));
        if (outcome.step == ListingStep::FinalPrompt)
            QCOMPARE(outcome.variant, variantOfShopType(script.shopType));
    }
    const QString expectedLines = readUtf8(folder + u"/lines.txt"_s);
    // lines.txt is trimmed and split on line feeds; an empty file means no lines at all.
    QCOMPARE(list, expectedLines.isEmpty() ? QStringList() : expectedLines.trimmed().split(u'\n'));
}

// The first entry is item 1001's line in capitals and is skipped as held already; item 1002's
// entry differs from the page's line and so does not count. 20 items minus 1 leave 19, and the
// caption shows the 3 entries plus 19 new lines out of 45.
void TestSources::listingSkipsLinesTheListHolds()
{
    const QString page = readUtf8(FixtureRoot + u"/listings/standard_45_items_on_3_pages/1.htm"_s);
    const QStringList list = {
        u"HTTP://ITEM.TAOBAO.COM/ITEM.HTM?ID=1001,夏季连衣裙 1001,1,21.00"_s,
        u"http://item.taobao.com/item.htm?id=1002"_s, // not the same line
        u"pasted line"_s,
    };
    ListingSearchState state;
    (void)StartListingSearch(state, u"http://shop1.taobao.com"_s, QString(), ShopTypeStandard);
    const ListingOutcome outcome = ParseListingPage(page, state, list, Settings, true);
    QCOMPARE(outcome.newLines.size(), 19);
    QVERIFY(outcome.newLines.first().startsWith(u"http://item.taobao.com/item.htm?id=1002,"_s));
    QCOMPARE(outcome.caption, u"正在搜索中...(22/45) 页:1/3"_s);
}

// Items 1001, 1002 and 1003 lose their id to an empty, a non-numeric and a 51-digit id, leaving 17
// of 20; every line left has a numeric id and passes the check.
void TestSources::listingSkipsLinksWithoutANumericId()
{
    QString page = readUtf8(FixtureRoot + u"/listings/standard_45_items_on_3_pages/1.htm"_s);
    page.replace(u"id=1001&amp;"_s, u"id=&amp;"_s).replace(u"id=1002&amp;"_s, u"id=10x2&amp;"_s);
    // An id longer than the store's column names no item either.
    page.replace(u"id=1003&amp;"_s, u"id="_s + QString(51, u'3') + u"&amp;"_s);
    ListingSearchState state;
    (void)StartListingSearch(state, u"http://shop1.taobao.com"_s, QString(), ShopTypeStandard);
    const ListingOutcome outcome = ParseListingPage(page, state, {}, Settings, true);
    QCOMPARE(outcome.newLines.size(), 17);
    for (const QString &line : outcome.newLines)
        QVERIFY2(IsNumberText(TextBetween(line, u"id="_s, u","_s)), qPrintable(line));
    QCOMPARE(CheckItemLines(outcome.newLines, Prefixes), QString());
}

// Each row puts a character that could break a line into a title, followed by a link.
void TestSources::listingTitlesStayOnTheirLine_data()
{
    QTest::addColumn<QString>("separator");

    // The characters the list box or its read-back takes for the end of a line (line feed,
    // carriage return, the separators, the frame marks), and other controls.
    QTest::newRow("line separator") << u"\u2028"_s;
    QTest::newRow("paragraph separator") << u"\u2029"_s;
    QTest::newRow("frame start mark") << u"\uFDD0"_s;
    QTest::newRow("frame end mark") << u"\uFDD1"_s;
    QTest::newRow("NUL") << QString(QChar(0));
    QTest::newRow("next line") << u"\u0085"_s;
    QTest::newRow("vertical tab") << u"\v"_s;
    QTest::newRow("form feed") << u"\f"_s;
    QTest::newRow("carriage return") << u"\r"_s;
}

// The parser turns the character into one blank, so the link stays inside item 1002's title on the
// second line and the page still gives 20 lines.
void TestSources::listingTitlesStayOnTheirLine()
{
    QFETCH(QString, separator);

    QString page = readUtf8(FixtureRoot + u"/listings/standard_45_items_on_3_pages/1.htm"_s);
    const QString evil = u"http://evil.example/x?id=999001"_s;
    QVERIFY(page.contains(u">宝贝 1002<"_s));
    page.replace(u">宝贝 1002<"_s, u">宝贝"_s + separator + evil + u'<');
    ListingSearchState state;
    (void)StartListingSearch(state, u"http://shop1.taobao.com"_s, QString(), ShopTypeStandard);
    const ListingOutcome outcome = ParseListingPage(page, state, {}, Settings, true);
    QCOMPARE(outcome.newLines.size(), 20);
    QCOMPARE(outcome.newLines.at(1),
             u"http://item.taobao.com/item.htm?id=1002,宝贝 "_s + evil + u",2,88.00"_s);
}

// The two layouts, each with the folder of its saved pages.
void TestSources::listingStopsAtThePageLimit_data()
{
    QTest::addColumn<int>("shopType");
    QTest::addColumn<QString>("folder");

    QTest::newRow("standard") << int(ShopTypeStandard) << u"standard_45_items_on_3_pages"_s;
    QTest::newRow("old layout") << int(ShopTypeOld) << u"old_layout_41_items"_s;
}

// Page 1 is parsed first so that its 20 lines are passed on as the list for page 2.
void TestSources::listingStopsAtThePageLimit()
{
    QFETCH(int, shopType);
    QFETCH(QString, folder);

    const QString pages = FixtureRoot + u"/listings/"_s + folder + u'/';
    ListingSearchState state;
    (void)StartListingSearch(state, u"http://shop1.taobao.com"_s, QString(), shopType);
    ListingOutcome outcome =
        ParseListingPage(readUtf8(pages + u"1.htm"_s), state, {}, Settings, true);
    QCOMPARE(outcome.step, ListingStep::NextPage);

    // A shop that claims far more pages than any search reads: page 1000 is the last asked.
    state.FPageCount = 100000;
    state.FCurrentPage = 1000;
    outcome =
        ParseListingPage(readUtf8(pages + u"2.htm"_s), state, outcome.newLines, Settings, true);
    // The 20 lines of page 2 are still read, and the final question counts all 40.
    QCOMPARE(outcome.newLines.size(), 20);
    QCOMPARE(outcome.step, ListingStep::FinalPrompt);
    QCOMPARE(outcome.message, FinalPromptQuestion(40));
}

// The step is the distance between the positions asked for: 1 asks every position, 13 and 7 skip
// over many.
void TestSources::forwardFinderSearchesOnce_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("step"); // the distance between the positions asked for

    const QString filler(200000, u'x');
    QTest::newRow("marker missing") << filler << 7;
    QTest::newRow("marker only at the end") << filler + u"</a>"_s << 7;
    QString often;
    for (int i = 0; i < 4000; ++i)
        often += QString(45, u'x') + u"</a>"_s;
    QTest::newRow("marker every 49 characters") << often << 13;
    QTest::newRow("every position asked") << often.left(5000) << 1;
}

// The finder's answer at each position asked must match a reference found by a plain scan, and its
// searched count shows how much text it went through.
void TestSources::forwardFinderSearchesOnce()
{
    QFETCH(QString, text);
    QFETCH(int, step);

    const QString marker = u"</a>"_s;
    // The first marker at or after each position, found from the back in one pass.
    QList<qsizetype> next(text.size() + 1, -1);
    for (qsizetype at = text.size() - 1; at >= 0; --at)
        next[at] = QStringView(text).sliced(at).startsWith(marker) ? at : next[at + 1];

    ForwardFinder finder(text, marker);
    qsizetype asked = 0;
    for (qsizetype from = 0; from <= text.size(); from += step) {
        QCOMPARE(finder.indexFrom(from), next.at(from));
        ++asked;
    }
    // Each stretch of the text is gone through once, a marker's length aside.
    QVERIFY2(finder.searched() <= text.size() + asked * marker.size(),
             qPrintable(QString::number(finder.searched())));
}

// Asked at 7, the finder answers 8; asked at 0, after that, it searches again and answers 2; at
// 12, the end, it gives -1; and 3 gives 8.
void TestSources::forwardFinderAnswersAnyOrder()
{
    // A position behind the last one asked is searched again rather than answered wrongly.
    const QString text = u"ab</a>cd</a>"_s;
    ForwardFinder finder(text, u"</a>"_s);
    QCOMPARE(finder.indexFrom(7), 8);
    QCOMPARE(finder.indexFrom(0), 2);
    QCOMPARE(finder.indexFrom(12), -1);
    QCOMPARE(finder.indexFrom(3), 8);
}

// A core application without widgets; its event loop drives the timers, the signal spies and the
// stepwise insertion.
QTEST_GUILESS_MAIN(TestSources)
#include "tst_sources.moc"
