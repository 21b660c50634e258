/*
 * Tests the source list, layer by layer. It checks filtered and stepwise loading from the store,
 * the text each column shows, the list comparison and its sort, group and row commands, the list
 * model, how the page shares a progress panel with download runs, and the CSV export. ListStore
 * seeds a fixture with three groups and four rows. One group lies in partition 1, so loads
 * normally see three rows. Store functions return either an error text that is empty on success or
 * a StoreResult carrying a value and errorText, and the tests check both. Widget tests find
 * controls by object name and capture prompts with a RecordingPrompt.
 */
#include "filesizelimit.h"
#include "guibase/progresspanel.h"
#include "recordingprompt.h"
#include "sourcelist/groupcommands.h"
#include "sourcelist/rowexport.h"
#include "sourcelist/sourcelistmodel.h"
#include "sourcelist/sourcelistpage.h"
#include "sourcelist/sourcequery.h"
#include "sourcelist/sourcesort.h"
#include "sourcelist/tfrmmovetogroup.h"
#include "storefixture.h"
#include "support/textcodec.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// A store with the groups "A's" (rows 1, 2), "蓝" (row 3) and a group of another
// partition (row 4).
struct ListStore
{
    StoreFixture store{u"list"_s};
    // Taken after the fixture member is built, because members start in declaration order.
    QSqlDatabase db = store.db();

    ListStore()
    {
        const qint64 a = store.addGroup(u"A's"_s);
        const qint64 blue = store.addGroup(u"蓝"_s);
        // The second argument puts this group in partition 1. The group keys come out as 1, 2 and
        // 3, as groupsOfRows shows later.
        const qint64 other = store.addGroup(u"other"_s, 1);
        // The trailing space in the link and the spaces around the remark are there so
        // loadedRowLayout can check that loading trims them.
        store.addRow({.group = a,
                      .numIid = u"1"_s,
                      .url = u"http://item.taobao.com/item.htm?id=1 "_s,
                      .title = u"red shoe"_s,
                      .saleNum = 5,
                      .salePrice = 12.5,
                      .remark = u" 完成 "_s});
        // Downloaded and unchecked, unlike row 1, which is loaded checked.
        store.addRow({.group = a,
                      .numIid = u"2"_s,
                      .title = u"blue hat"_s,
                      .saleNum = 100,
                      .salePrice = 100.5,
                      .downloaded = true,
                      .checked = false});
        // Its link holds "red=", so a keyword can match this row through the link alone.
        store.addRow({.group = blue,
                      .numIid = u"3"_s,
                      .url = u"http://detail.tmall.com/item.htm?id=3&red=1"_s,
                      .title = u"green cup"_s,
                      .saleNum = 7,
                      .salePrice = 3});
        // Its title contains "red", but its partition keeps it out of every default load.
        store.addRow({.group = other,
                      .numIid = u"4"_s,
                      .title = u"red other partition"_s,
                      .saleNum = 1,
                      .salePrice = 1});
    }

    // Returns only the first character of each loaded id, which is enough for the single-digit ids
    // of ListStore. A failed load only warns, so the comparison that follows fails with the
    // warning in the log.
    QStringList ids(const SourceFilter &filter) const
    {
        const SourceLoad load = LoadSourceRows(db, filter);
        if (!load.errorText.isEmpty())
            qWarning("load failed: %s", qPrintable(load.errorText));
        QStringList ids;
        for (const SourceRow &row : load.rows)
            ids.append(row.numIid.left(1));
        return ids;
    }

    // The group key of each row, by row key.
    QStringList groupsOfRows() const
    {
        return store.column(u"select uGroup from TB_URL order by Uniqid"_s);
    }
};

// Any column other than title or sales falls through to the price field.
SourceRow rowWith(const QString &text, SourceColumn column)
{
    SourceRow row;
    if (column == TitleColumn)
        row.title = text;
    else if (column == SaleNumColumn)
        row.saleNum = text;
    else
        row.salePrice = text;
    return row;
}

} // namespace

class TestSourceList : public QObject
{
    Q_OBJECT

private slots:
    void filters_data();
    void filters();
    void filterTakesWholeGroupNames();
    void loadedRowLayout();
    void priceText_data();
    void priceText();
    void listShowsTheStoredItemId_data();
    void listShowsTheStoredItemId();
    void readerReadsAStepAtATime();
    void cellsOfEveryStoredType_data();
    void cellsOfEveryStoredType();
    void totals();

    void compareListItems_data();
    void compareListItems();
    void sortRows();
    void sortMatchesThePlainComparison_data();
    void sortMatchesThePlainComparison();

    void groupCommands();
    void deleteGroupsTakesTheirRows();
    void rowCommandsAndCheckMarks();
    void storeFailuresComeWithTheirText();

    void model();
    void failedRows();
    void columns_data();
    void columns();
    void sortKeepsTheSelection();
    void longTextsAreShortenedForDisplay();
    void moveToGroupDialog();
    void pageWaitsWhileThePanelIsBusy();
    void savedMarksFollowTheList();
    void cancelledLoadLeavesThePanelToTheRun();
    void copyText();
    void exportRows();
    void exportFullDiskKeepsOldFile_data();
    void exportFullDiskKeepsOldFile();
};

void TestSourceList::filters_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("ids");

    // Modes and statuses travel through the data table as ints and are cast back in filters().
    const int keyword = int(SourceFilter::KeywordMode::Keyword);
    const int list = int(SourceFilter::KeywordMode::List);
    const int all = int(SourceFilter::Status::All);

    // With no group named, the filter covers partition 0 only, so row 4 is absent.
    QTest::newRow("no group: every group of partition 0")
        << QStringList() << keyword << QString() << QStringList() << all
        << QStringList{u"1"_s, u"2"_s, u"3"_s};
    QTest::newRow("group with a quote") << QStringList{u"A's"_s} << keyword << QString()
                                        << QStringList() << all << QStringList{u"1"_s, u"2"_s};
    QTest::newRow("two groups") << QStringList{u"蓝"_s, u"A's"_s} << keyword << QString()
                                << QStringList() << all << QStringList{u"1"_s, u"2"_s, u"3"_s};
    // "red=" appears only in row 3's link. Row 1's title has "red" but no "=".
    QTest::newRow("keyword in the link only")
        << QStringList() << keyword << u"red="_s << QStringList() << all << QStringList{u"3"_s};
    // "red" matches row 1 by title and row 3 by link. Row 4 also matches but is in the other
    // partition.
    QTest::newRow("keyword in title") << QStringList() << keyword << u"red"_s << QStringList()
                                      << all << QStringList{u"1"_s, u"3"_s};
    // Keywords are not matched against group names, so "A's" gives nothing here. The row checks
    // that the quote does not break the query.
    QTest::newRow("keyword with a quote")
        << QStringList() << keyword << u"a's"_s << QStringList() << all << QStringList();
    // List mode matches titles only: row 3's link contains "red" but is not taken.
    QTest::newRow("list: titles only")
        << QStringList() << list << QString() << QStringList{u"red"_s, u"blue"_s} << all
        << QStringList{u"1"_s, u"2"_s};
    // 2000 lines with "blue" at index 1000 and an empty line at 1500. A long list must still
    // match, and the empty line must not match every row.
    QStringList manyLines;
    for (int i = 0; i < 2000; ++i)
        manyLines.append(u"absent %1"_s.arg(i));
    manyLines.insert(1000, u"blue"_s);
    manyLines.insert(1500, QString());
    QTest::newRow("list of 2000 lines")
        << QStringList() << list << QString() << manyLines << all << QStringList{u"2"_s};
    // The list and the group filter combine: "cup" picks row 3 and "hat" picks row 2.
    QTest::newRow("list within checked groups")
        << QStringList{u"蓝"_s, u"A's"_s} << list << QString() << QStringList{u"cup"_s, u"hat"_s}
        << all << QStringList{u"2"_s, u"3"_s};
    // Row 1 is expected, so the "%" in "r%shoe" matches "ed " in "red shoe", and the quote in
    // "it's" must not break the query.
    QTest::newRow("list line with a wildcard and a quote")
        << QStringList() << list << QString() << QStringList{u"r%shoe"_s, u"it's"_s} << all
        << QStringList{u"1"_s};
    // Empty lines are skipped, so a list of only empty lines selects nothing rather than
    // everything.
    QTest::newRow("list of empty lines selects nothing")
        << QStringList() << list << QString() << QStringList{QString(), QString()} << all
        << QStringList();
    QTest::newRow("not downloaded")
        << QStringList() << keyword << QString() << QStringList()
        << int(SourceFilter::Status::NotDownloaded) << QStringList{u"1"_s, u"3"_s};
    QTest::newRow("downloaded") << QStringList() << keyword << QString() << QStringList()
                                << int(SourceFilter::Status::Downloaded) << QStringList{u"2"_s};
}

void TestSourceList::filters()
{
    QFETCH(QStringList, groups);
    QFETCH(int, mode);
    QFETCH(QString, keyword);
    QFETCH(QStringList, lines);
    QFETCH(int, status);
    QFETCH(QStringList, ids);

    ListStore store;
    SourceFilter filter;
    filter.groupNames = groups;
    filter.keywordMode = SourceFilter::KeywordMode(mode);
    filter.keyword = keyword;
    filter.keywordLines = lines;
    filter.status = SourceFilter::Status(status);
    QCOMPARE(store.ids(filter), ids);
}

void TestSourceList::filterTakesWholeGroupNames()
{
    // A store from elsewhere may hold a group named with a comma.
    ListStore store;
    const qint64 comma = store.store.addGroup(u"蓝,A's"_s);
    store.store.addRow({.group = comma, .numIid = u"9"_s});
    SourceFilter filter;
    filter.groupNames = {u"蓝,A's"_s};
    QCOMPARE(store.ids(filter), QStringList{u"9"_s});
}

void TestSourceList::loadedRowLayout()
{
    ListStore store;
    // An empty filter loads all of partition 0 in store order, so the rows at 0 to 2 are rows 1 to
    // 3.
    const SourceLoad load = LoadSourceRows(store.db, {});
    QCOMPARE(load.errorText, QString());
    const SourceRow &first = load.rows.at(0);
    QCOMPARE(first.url, u"http://item.taobao.com/item.htm?id=1"_s); // trimmed
    QCOMPARE(first.numIid, u"1"_s);
    QCOMPARE(first.saleNum, u"5"_s);
    // A price of 12.5 is shown with two decimals.
    QCOMPARE(first.salePrice, u"12.50"_s);
    QCOMPARE(first.remark, u"完成"_s);
    QCOMPARE(first.statusText(), u"未下载"_s);
    QVERIFY(first.checked);
    QCOMPARE(load.rows.at(1).statusText(), u"已下载"_s);
    QVERIFY(!load.rows.at(1).checked);
    // Row 3's link also holds "id=3", but the shown id comes from the stored num_iid column.
    QCOMPARE(load.rows.at(2).numIid, u"3"_s); // the stored id, whatever the link holds
}

void TestSourceList::priceText_data()
{
    QTest::addColumn<double>("price");

    // The values sit near rounding edges (0.125, 2.675, 1.005, 0.1 + 0.2), exceed common integer
    // ranges, or are tiny, negative or negative zero.
    for (const double price : {0.0,
                               12.5,
                               100.5,
                               3.0,
                               9.9,
                               0.125,
                               2.675,
                               1.005,
                               0.995,
                               0.1 + 0.2,
                               99999999.99,
                               12345678901.23,
                               999999999999.99,
                               1e12,
                               1e15,
                               1e-7,
                               -1.5,
                               -0.0,
                               21.004999999,
                               21.005000001})
        QTest::addRow("%.17g", price) << price;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
}

// Two decimals, as the general formatter writes them.
void TestSourceList::priceText()
{
    QFETCH(double, price);
    // PriceText must agree with QString::number(…, 'f', 2) for every value, including NaN,
    // infinity and -0.0.
    QCOMPARE(PriceText(price), QString::number(price, 'f', 2));
}

void TestSourceList::listShowsTheStoredItemId_data()
{
    QTest::addColumn<QString>("numIid");
    QTest::addColumn<QString>("url");

    QTest::newRow("canonical link") << u"7"_s << u"http://item.taobao.com/item.htm?id=7"_s;
    QTest::newRow("link typed in capitals")
        << u"3004"_s << u"HTTP://DETAIL.TMALL.COM/ITEM.HTM?ID=3004"_s;
    QTest::newRow("parameter before the id")
        << u"52000000401"_s << u"http://detail.tmall.com/item.htm?user_id=22&id=52000000401"_s;
    QTest::newRow("parameter after the id")
        << u"3"_s << u"http://detail.tmall.com/item.htm?id=3&red=1"_s;
}

void TestSourceList::listShowsTheStoredItemId()
{
    QFETCH(QString, numIid);
    QFETCH(QString, url);

    // A fixture of its own holds just one row, so rows.at(0) is that row.
    StoreFixture store(u"storedid"_s);
    store.addRow({.group = store.addGroup(u"g"_s), .numIid = numIid, .url = url});
    const SourceLoad load = LoadSourceRows(store.db(), {});
    QCOMPARE(load.errorText, QString());
    QCOMPARE(load.rows.size(), 1);
    QCOMPARE(load.rows.at(0).numIid, numIid);
    QCOMPARE(load.rows.at(0).columnText(NumIidColumn), numIid);
    // The link is kept exactly as stored, capitals included.
    QCOMPARE(load.rows.at(0).url, url);
}

void TestSourceList::readerReadsAStepAtATime()
{
    ListStore store;
    // A reader counts the filtered rows up front. Here it finds 3, because row 4 is in the other
    // partition.
    SourceReader reader(store.db, {});
    QCOMPARE(reader.count(), 3);
    // readStep(n) reads up to n rows and returns true while rows remain. The second call reads the
    // last row and returns false, and rows() keeps adding across steps.
    QVERIFY(reader.readStep(2));
    QCOMPARE(reader.rows().size(), 2);
    QVERIFY(!reader.atEnd());
    QVERIFY(!reader.readStep(2));
    QVERIFY(reader.atEnd());
    QCOMPARE(reader.errorText(), QString());

    // The rows of the steps are those of a whole load, in its order.
    QStringList stepped;
    for (const SourceRow &row : reader.rows())
        stepped.append(row.numIid);
    QStringList whole;
    for (const SourceRow &row : LoadSourceRows(store.db, {}).rows)
        whole.append(row.numIid);
    QCOMPARE(stepped, whole);
}

void TestSourceList::cellsOfEveryStoredType_data()
{
    // Each row is a SQL assignment applied to row 1, the column to read back, and the text
    // expected.
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");

    // Padded text in a numeric column is trimmed.
    QTest::newRow("sales as padded text") << u"SaleNum=' 12 '"_s << int(SaleNumColumn) << u"12"_s;
    // A real value is shown with 17 significant digits, so 0.1+0.2 keeps its binary error.
    QTest::newRow("sales as a fraction")
        << u"SaleNum=0.1+0.2"_s << int(SaleNumColumn) << u"0.30000000000000004"_s;
    // A count above 32 bits must not wrap.
    QTest::newRow("sales above 32 bits")
        << u"SaleNum=5000000000"_s << int(SaleNumColumn) << u"5000000000"_s;
    // Price text that is not a number shows as 0.00, the formatting of zero.
    QTest::newRow("price as text") << u"SalePrice='n/a'"_s << int(SalePriceColumn) << u"0.00"_s;
    QTest::newRow("whole price") << u"SalePrice=7"_s << int(SalePriceColumn) << u"7.00"_s;
    QTest::newRow("no title") << u"title=null"_s << int(TitleColumn) << QString();
    // char(10,0) gives a newline and a NUL after the title, and char(9) a tab before it; the shown
    // title loses them.
    QTest::newRow("title between control characters")
        << u"title=char(9)||'标题 A'||char(10,0)"_s << int(TitleColumn) << u"标题 A"_s;
    QTest::newRow("no remark") << u"remark=null"_s << int(RemarkColumn) << QString();
    QTest::newRow("id as a number") << u"num_iid=123"_s << int(NumIidColumn) << u"123"_s;
    // A blob id is shown as its bytes read as text.
    QTest::newRow("id as bytes") << u"num_iid=x'3435'"_s << int(NumIidColumn) << u"45"_s;
}

// Whatever a store from elsewhere holds in a cell, the list shows it as text.
void TestSourceList::cellsOfEveryStoredType()
{
    QFETCH(QString, assignment);
    QFETCH(int, column);
    QFETCH(QString, text);

    ListStore store;
    QSqlQuery query(store.db);
    // The fragment is spliced into the statement, so each data row must be valid SQL.
    QVERIFY2(query.exec(u"update TB_URL set "_s + assignment + u" where Uniqid=1"_s),
             qPrintable(query.lastError().text()));
    const SourceLoad load = LoadSourceRows(store.db, {});
    QCOMPARE(load.errorText, QString());
    QCOMPARE(load.rows.first().columnText(SourceColumn(column)), text);
}

void TestSourceList::totals()
{
    ListStore store;
    // CountSourceRows counts every stored row, 4 including the other partition, while a load
    // returns only 3.
    QCOMPARE(CountSourceRows(store.db).value, 4);
    QCOMPARE(TotalsText(4, 2), u" 共 4 项  ,  当前显示2 项"_s);
}

void TestSourceList::compareListItems_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // Expected sign of the ascending comparison of a with b.
    QTest::addColumn<int>("ascending");

    QTest::newRow("numbers by value") << u"9"_s << u"10"_s << -1;
    // Numbers are rounded to whole values before comparing, so 12.3 and 12.4 both become 12.
    QTest::newRow("rounded to whole numbers") << u"12.3"_s << u"12.4"_s << 0;
    // 12.5 rounds half to even, to 12, and so equals 12.
    QTest::newRow("halves to even") << u"12.5"_s << u"12"_s << 0;
    // 100.50 rounds to 100 and 99.00 to 99, so the first is larger, whatever the texts' order.
    QTest::newRow("prices above 100") << u"100.50"_s << u"99.00"_s << 1;
    // A value beyond the rounding range is expected to compare equal to 1.
    QTest::newRow("too large compares equal") << u"3000000000"_s << u"1"_s << 0;
    QTest::newRow("ascii case ignored") << u"Apple"_s << u"apple"_s << 0;
    // When one side is not a number both are compared as text, and "a" sorts after "1".
    QTest::newRow("text against number as text") << u"abc"_s << u"10"_s << 1;
    // Chinese characters compare by their GBK byte order, which puts "啊" before "吧".
    QTest::newRow("gbk byte order") << u"啊"_s << u"吧"_s << -1;
}

void TestSourceList::compareListItems()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, ascending);
    // Reduces any comparison result to -1, 0 or 1, so only the direction is checked.
    const auto sign = [](int value) {
        return (value > 0) - (value < 0);
    };
    QCOMPARE(sign(CompareListItems(a, b, true)), ascending);
    // The descending comparison must be the exact negation of the ascending one.
    QCOMPARE(sign(CompareListItems(a, b, false)), -ascending);
}

void TestSourceList::sortRows()
{
    QList<SourceRow> rows;
    // The sales are 10, 9, 100, 9. The title on index 1 marks which of the two equal 9s came
    // first.
    for (const char *sales : {"10", "9", "100", "9"})
        rows.append(rowWith(QString::fromLatin1(sales), SaleNumColumn));
    rows[1].title = u"first nine"_s;
    SortSourceRows(rows, SaleNumColumn, false); // largest first
    QCOMPARE(rows.at(0).saleNum, u"100"_s);
    QCOMPARE(rows.at(1).saleNum, u"10"_s);
    // A stable descending sort gives 100, 10, 9 (index 1), 9 (index 3), so the titled nine stays
    // third.
    QCOMPARE(rows.at(2).title, u"first nine"_s); // equal rows keep their order

    QList<SourceRow> titles;
    for (const char *title : {"b", "C", "a"})
        titles.append(rowWith(QString::fromLatin1(title), TitleColumn));
    // Titles compare without ASCII case, giving a, b, C.
    SortSourceRows(titles, TitleColumn, true);
    QCOMPARE(titles.at(0).title, u"a"_s);
    QCOMPARE(titles.at(2).title, u"C"_s);
}

void TestSourceList::sortMatchesThePlainComparison_data()
{
    QTest::addColumn<QStringList>("texts");

    // Numbers with leading zeros, halves that round to even, the largest 32-bit int and zero.
    const QStringList numbers{u"9"_s,          u"10"_s,
                              u"010"_s,        u"12.3"_s,
                              u"12.4"_s,       u"12.5"_s,
                              u"13.5"_s,       u"0.5"_s,
                              u"2147483647"_s, u"0"_s,
                              u"1.50"_s,       u"99.00"_s,
                              u"7"_s,          u"0000000000000000000000012"_s};
    // Empty and blank texts, mixed case, near-equal titles, links, an embedded NUL, lone
    // surrogates and an emoji.
    const QStringList texts{u"Apple"_s,
                            u"apple"_s,
                            u"APPLE pie"_s,
                            u"abc"_s,
                            QString(),
                            u" "_s,
                            u"100.50"_s,
                            u"00.5"_s,
                            u"1."_s,
                            u"啊"_s,
                            u"吧"_s,
                            u"春季新款宝贝标题 1 号"_s,
                            u"春季新款宝贝标题 10 号"_s,
                            u"春季新款宝贝标题 1 號"_s,
                            u"http://item.taobao.com/item.htm?id=1"_s,
                            u"http://item.taobao.com/item.htm?id=12"_s,
                            u"HTTP://ITEM.taobao.com/item.htm?id=1"_s,
                            u"ab"_s + QChar(0) + u"c"_s,
                            u"ab"_s,
                            u"a"_s + QChar(0xD800),
                            u"a"_s + QChar(0xD800) + u"b"_s,
                            QString(QChar(0xDC00)) + u"a"_s,
                            u"\U0001F600 表情"_s};
    QTest::newRow("whole numbers and fractions") << numbers;
    // Numbers past the 32-bit range take the too-large path of the comparison.
    QTest::newRow("numbers too large to round")
        << (numbers + QStringList{u"3000000000"_s, u"2147483648"_s, u"520000000001"_s});
    QTest::newRow("texts") << texts;
    QTest::newRow("texts and numbers") << (texts + numbers + QStringList{u"3000000000"_s});
}

// The sort of the list puts the rows in the order a stable sort by CompareListItems gives:
// every column, both directions, equal rows in their order.
void TestSourceList::sortMatchesThePlainComparison()
{
    QFETCH(QStringList, texts);
    QList<SourceRow> rows;
    // 300 rows, each column picking a text by i times a different prime modulo the list size, so
    // columns vary independently and many rows tie.
    for (int i = 0; i < 300; ++i) {
        SourceRow row;
        row.uniqid = i;
        // Status cycles through the three values 0, 1 and 2.
        row.status = SourceRow::Status(i * 7 % 3);
        row.url = texts.at(i * 7 % texts.size());
        row.title = texts.at(i * 11 % texts.size());
        row.saleNum = texts.at(i * 13 % texts.size());
        row.salePrice = texts.at(i * 17 % texts.size());
        row.numIid = texts.at(i * 19 % texts.size());
        row.remark = texts.at(i * 23 % texts.size());
        rows.append(row);
    }
    for (int column = StatusColumn; column < SourceColumnCount; ++column) {
        for (const bool ascending : {false, true}) {
            QList<qsizetype> expected(rows.size());
            std::iota(expected.begin(), expected.end(), 0);
            // The reference is a stable sort of row indexes. Descending multiplies the ascending
            // comparison by -1, so equal rows keep their order in both directions instead of being
            // reversed.
            std::stable_sort(expected.begin(), expected.end(), [&](qsizetype a, qsizetype b) {
                return CompareListItems(rows.at(a).columnText(SourceColumn(column)),
                                        rows.at(b).columnText(SourceColumn(column)), true) *
                           (ascending ? 1 : -1) <
                       0;
            });
            QList<SourceRow> sorted = rows;
            // SortSourceRows returns the permutation, where order[i] is the old index of the row
            // now at i, and reorders the list in place.
            const QList<qsizetype> order = SortSourceRows(sorted, SourceColumn(column), ascending);
            QCOMPARE(order, expected);
            for (qsizetype i = 0; i < sorted.size(); ++i)
                QCOMPARE(sorted.at(i).uniqid, rows.at(expected.at(i)).uniqid);
        }
    }
}

void TestSourceList::groupCommands()
{
    ListStore store;
    // GroupExists looks only in partition 0, so "other" is reported as absent.
    QVERIFY(GroupExists(store.db, u"A's"_s).value);
    QVERIFY(!GroupExists(store.db, u"other"_s).value); // another partition
    // InsertGroup and RenameGroup return an empty error text on success, here with a quote in the
    // name.
    QCOMPARE(InsertGroup(store.db, u"新 'x'"_s), QString());
    QVERIFY(GroupExists(store.db, u"新 'x'"_s).value);
    QCOMPARE(RenameGroup(store.db, u"新 'x'"_s, u"改"_s), QString());
    QVERIFY(GroupExists(store.db, u"改"_s).value);

    QStringList names;
    for (const GroupEntry &group : ListGroups(store.db, false).value)
        names.append(group.name);
    // ListGroups(false) lists every partition in store order, with the new group last.
    // ListGroups(true) leaves out the partition-1 group, giving 3.
    QCOMPARE(names, (QStringList{u"A's"_s, u"蓝"_s, u"other"_s, u"改"_s}));
    QCOMPARE(ListGroups(store.db, true).value.size(), 3);
}

void TestSourceList::deleteGroupsTakesTheirRows()
{
    ListStore store;
    // Deleting the groups takes their rows, leaving the partition-1 group and its single row.
    QCOMPARE(DeleteGroups(store.db, {u"A's"_s, u"蓝"_s}), QString());
    QCOMPARE(ListGroups(store.db, false).value.size(), 1);
    QCOMPARE(CountSourceRows(store.db).value, 1); // the row of the other partition's group stays
}

void TestSourceList::storeFailuresComeWithTheirText()
{
    ListStore store;
    QSqlQuery query(store.db);
    // With both tables renamed away, every call below must fail and report it.
    QVERIFY(query.exec(u"alter table TB_Groups rename to TB_Groups_gone"_s));
    QVERIFY(query.exec(u"alter table TB_URL rename to TB_URL_gone"_s));

    // On failure the values fall back to an empty list, false and -1, and the error text names the
    // missing table.
    const StoreResult<QList<GroupEntry>> groups = ListGroups(store.db, false);
    QVERIFY(groups.value.isEmpty());
    QVERIFY(groups.errorText.contains(u"TB_Groups"_s));
    const StoreResult<bool> exists = GroupExists(store.db, u"A's"_s);
    QVERIFY(!exists.value);
    QVERIFY(!exists.errorText.isEmpty());
    const StoreResult<int> count = CountSourceRows(store.db);
    QCOMPARE(count.value, -1);
    QVERIFY(count.errorText.contains(u"tb_url"_s));
    QVERIFY(!LoadSourceRows(store.db, {}).errorText.isEmpty());
}

void TestSourceList::rowCommandsAndCheckMarks()
{
    ListStore store;
    // Rows 1 and 2 move to group key 2, the "蓝" group, which then holds all three rows of
    // partition 0.
    QCOMPARE(MoveRowsToGroup(store.db, {1, 2}, 2), QString());
    SourceFilter blue;
    blue.groupNames = {u"蓝"_s};
    QCOMPARE(store.ids(blue), (QStringList{u"1"_s, u"2"_s, u"3"_s}));

    // Rows 2 and 3 are deleted, leaving row 1 alone in the load.
    QCOMPARE(DeleteRows(store.db, {2, 3}), QString());
    QCOMPARE(store.ids({}), QStringList{u"1"_s});

    // The first list names rows to check and the second rows to uncheck: {} with {1} unchecks row
    // 1, and {1} with {} checks it again.
    QCOMPARE(SaveCheckMarks(store.db, {}, {1}), QString());
    QVERIFY(!LoadSourceRows(store.db, {}).rows.first().checked);
    QCOMPARE(SaveCheckMarks(store.db, {1}, {}), QString());
    QVERIFY(LoadSourceRows(store.db, {}).rows.first().checked);
}

void TestSourceList::model()
{
    SourceListModel model;
    // The tester checks the model's consistency on every change and reports through QtTest.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<SourceRow> rows;
    for (int i = 0; i < 8; ++i) {
        SourceRow row = rowWith(QString::number(i % 3), SaleNumColumn);
        row.uniqid = i;
        rows.append(row);
    }
    model.setRows(rows);
    QCOMPARE(model.rowCount(), 8);
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             u"宝贝链接地址(URL)"_s);
    QCOMPARE(model.index(0, 0).data().toString(), u"未下载"_s);
    // Rows 6 and 2 get different backgrounds, although both are not downloaded.
    QCOMPARE(model.index(6, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(240, 255, 240));
    QCOMPARE(model.index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 240, 240));

    QCOMPARE(model.index(5, TitleColumn).data(SourceListModel::UniqidRole).toLongLong(), 5);
    QCOMPARE(model.index(5, SaleNumColumn).data(SourceListModel::FullTextRole).toString(), u"2"_s);
    // Only the status column carries a check box, so setting a check state elsewhere is refused.
    QVERIFY(!model.setData(model.index(2, TitleColumn), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(model.setData(model.index(2, StatusColumn), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(model.row(2).checked);
    // A persistent index follows its row through sortRows, and so does its check mark.
    const QPersistentModelIndex kept = model.index(2, 1);
    model.sortRows(SaleNumColumn, true);
    QCOMPARE(model.row(kept.row()).uniqid, 2); // indexes and check marks move with their rows
    QVERIFY(model.row(kept.row()).checked);
    model.setAllChecked(true);
    QVERIFY(model.row(7).checked);
}

void TestSourceList::failedRows()
{
    // As the store holds them: a failed run's remark marks the row failed, also on a row
    // downloaded by an earlier run; another remark does not.
    ListStore store;
    // Rows 2 and 3 get a remark in the form a failed run writes; row 2 was already downloaded.
    store.store.exec(u"update TB_URL set remark='失败-2026:12:14 20:01:12 请求超时' "
                     "where num_iid in ('2', '3')"_s);
    SourceListModel model;
    // One icon is given per status.
    model.setStatusIcons({QIcon(), QIcon(), QIcon()});
    model.setRows(LoadSourceRows(store.db, {}).rows);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.row(0).status, SourceRow::NotDownloaded);
    QCOMPARE(model.row(1).status, SourceRow::Failed);
    QCOMPARE(model.row(2).status, SourceRow::Failed);
    QCOMPARE(model.index(2, StatusColumn).data().toString(), u"下载失败"_s);
    QVERIFY(!model.index(2, StatusColumn).data(Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(model.index(2, TitleColumn).data(Qt::BackgroundRole).value<QColor>(),
             FailedRowColor());
    QCOMPARE(model.index(2, TitleColumn).data(Qt::ForegroundRole).value<QColor>(),
             FailedTextColor());
    // Only failed rows set a foreground color; other rows leave the role unset.
    QVERIFY(!model.index(0, TitleColumn).data(Qt::ForegroundRole).isValid());

    // Exactly the failed rows end up checked; the changed marks are the store's to take.
    QVERIFY(model.row(0).checked);
    // Row 1 was stored unchecked, so a loaded failed row is not checked on its own.
    QVERIFY(!model.row(1).checked);
    // Traced: after row 2 is unchecked, the marks are false, false, false and setMarksStored
    // records them as saved. checkFailedRows then sets false, true, true. Every mark has changed
    // from one side or the other, so no row's markStored holds.
    model.setChecked(2, false);
    model.setMarksStored();
    model.checkFailedRows();
    QCOMPARE(QList<bool>({model.row(0).checked, model.row(1).checked, model.row(2).checked}),
             QList<bool>({false, true, true}));
    QCOMPARE(
        QList<bool>({model.row(0).markStored, model.row(1).markStored, model.row(2).markStored}),
        QList<bool>({false, false, false}));
}

void TestSourceList::columns_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text"); // of the row below

    QTest::newRow("status") << int(StatusColumn) << u"状态"_s << 100 << u"已下载"_s;
    QTest::newRow("link") << int(UrlColumn) << u"宝贝链接地址(URL)"_s << 300
                          << u"http://item.taobao.com/item.htm?id=7"_s;
    QTest::newRow("title") << int(TitleColumn) << u"宝贝名称"_s << 360 << u"标题"_s;
    QTest::newRow("sales") << int(SaleNumColumn) << u"总销量"_s << 60 << u"12"_s;
    QTest::newRow("price") << int(SalePriceColumn) << u"页面价格"_s << 60 << u"9.90"_s;
    QTest::newRow("id") << int(NumIidColumn) << u"numiid"_s << 1 << u"7"_s;
    // The remark column has an empty caption.
    QTest::newRow("remark") << int(RemarkColumn) << QString() << 119 << u"完成"_s;
}

void TestSourceList::columns()
{
    QFETCH(int, column);
    QFETCH(QString, caption);
    QFETCH(int, width);
    QFETCH(QString, text);

    SourceRow row;
    row.status = SourceRow::Downloaded;
    row.url = u"http://item.taobao.com/item.htm?id=7"_s;
    row.title = u"标题"_s;
    row.saleNum = u"12"_s;
    row.salePrice = u"9.90"_s;
    row.numIid = u"7"_s;
    row.remark = u"完成"_s;
    QCOMPARE(row.columnText(SourceColumn(column)), text);

    SourceListModel model;
    model.setRows({row});
    QCOMPARE(model.columnCount(), int(SourceColumnCount));
    QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), caption);
    QCOMPARE(model.index(0, column).data().toString(), text);
    // columnWidth is static, so the widths hold without any model.
    QCOMPARE(SourceListModel::columnWidth(SourceColumn(column)), width);
}

void TestSourceList::sortKeepsTheSelection()
{
    SourceListModel model;
    QList<SourceRow> rows;
    for (int i = 0; i < 8; ++i) {
        // (i*5)%8 gives sales 0, 5, 2, 7, 4, 1, 6, 3, all distinct, so the sorted order is fixed.
        SourceRow row = rowWith(QString::number((i * 5) % 8), SaleNumColumn);
        row.uniqid = i;
        rows.append(row);
    }
    model.setRows(rows);
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    QItemSelectionModel *selection = view.selectionModel();
    for (const int row : {1, 6})
        selection->select(model.index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without changing the selection.
    selection->setCurrentIndex(model.index(6, 2), QItemSelectionModel::NoUpdate);

    // Ascending by sales puts uniqids 1 and 6 at view rows 5 and 6. The selection and the current
    // cell, column 2, must follow them there.
    model.sortRows(SaleNumColumn, true);
    QCOMPARE(model.row(0).saleNum, u"0"_s); // sorted
    QList<qint64> selected;
    for (const QModelIndex &index : selection->selectedRows())
        selected.append(model.row(index.row()).uniqid);
    std::sort(selected.begin(), selected.end());
    QCOMPARE(selected, (QList<qint64>{1, 6}));
    QCOMPARE(model.row(selection->currentIndex().row()).uniqid, 6);
    QCOMPARE(selection->currentIndex().column(), 2);
}

void TestSourceList::longTextsAreShortenedForDisplay()
{
    ListStore store;
    // A store written by another program may hold texts of any length.
    const QString title(50'000'000, u't');
    const QString id = u"2"_s + QString(1'000'000, u'9');
    const QString link = u"http://item.taobao.com/item.htm?id="_s + id;
    QSqlQuery query(store.db);
    QVERIFY(query.prepare(u"update TB_URL set title=?, detail_url=?, num_iid=? where Uniqid=2"_s));
    query.addBindValue(title);
    query.addBindValue(link);
    query.addBindValue(id);
    QVERIFY(query.exec());
    // finish() releases the statement before the load runs on the same connection.
    query.finish();

    const SourceLoad load = LoadSourceRows(store.db, {});
    QCOMPARE(load.errorText, QString());
    QCOMPARE(load.rows.size(), 3);
    // The full texts stay for copying and the export.
    QCOMPARE(load.rows.at(1).title.size(), title.size());
    QCOMPARE(load.rows.at(1).url, link);

    SourceListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRows(load.rows);
    for (const SourceColumn column : {UrlColumn, TitleColumn, NumIidColumn}) {
        const QString shown = model.index(1, column).data().toString();
        // The display text is at most 1001 characters and ends in an ellipsis. Without the
        // ellipsis it must be a prefix of the full text, which FullTextRole returns whole.
        QVERIFY2(shown.size() <= 1001, qPrintable(QString::number(shown.size())));
        QVERIFY(shown.endsWith(u'…'));
        QVERIFY(load.rows.at(1).columnText(column).startsWith(shown.chopped(1)));
        QCOMPARE(model.index(1, column).data(SourceListModel::FullTextRole).toString(),
                 load.rows.at(1).columnText(column));
    }
    QCOMPARE(model.index(0, 2).data().toString(), u"red shoe"_s); // short texts stay whole

    QTableView view;
    view.setModel(&model);
    view.resize(900, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Painting the view must succeed with the huge cells in the model.
    QVERIFY(!view.grab().isNull()); // drawn

    // Sorting descending by title puts the long "t…" title first, so the huge text must be
    // compared without failing.
    model.sortRows(TitleColumn, false); // the longest title first
    QCOMPARE(model.row(0).uniqid, 2);
}

void TestSourceList::moveToGroupDialog()
{
    ListStore store;
    RecordingPrompt prompt;
    TfrmMoveToGroup dialog(store.db);
    dialog.setRows({1, 2});
    dialog.show();
    auto *names = dialog.findChild<QComboBox *>(u"_Group"_s);
    auto *ok = dialog.findChild<QPushButton *>(u"RzBitBtn1"_s);
    QVERIFY(names && ok);
    QStringList offered;
    for (int i = 0; i < names->count(); ++i)
        offered.append(names->itemText(i));
    // Only partition 0 groups are offered, in store order, and the first is preselected.
    QCOMPARE(offered, (QStringList{u"A's"_s, u"蓝"_s})); // partition 0 only, in store order
    QCOMPARE(names->currentIndex(), 0);

    names->setCurrentIndex(1);
    // The answer is queued before the click because the confirmation is asked during it.
    prompt.answerNext(Prompt::Answer::No);
    ok->click();
    QCOMPARE(prompt.last().text, u"确定要将所选的 2 项移动到组\"蓝\" 吗?"_s);
    QVERIFY(dialog.isVisible()); // No leaves the dialog open
    // Group keys of rows 1 to 4 in Uniqid order, unchanged after No.
    QCOMPARE(store.groupsOfRows(), (QStringList{u"1"_s, u"1"_s, u"2"_s, u"3"_s}));

    prompt.answerNext(Prompt::Answer::Yes);
    ok->click();
    QCOMPARE(prompt.last().text, u"完成移动到组,共移动 2 项，请确认."_s);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Yes moves rows 1 and 2 to key 2 and closes the dialog as accepted.
    QCOMPARE(store.groupsOfRows(), (QStringList{u"2"_s, u"2"_s, u"2"_s, u"3"_s}));

    // Shown again: the names are read anew and the first one is preselected again.
    dialog.show();
    QCOMPARE(names->count(), 2);
    QCOMPARE(names->currentIndex(), 0);
    // With no group selected, OK only asks for one and leaves the dialog open.
    names->setCurrentIndex(-1);
    ok->click();
    QCOMPARE(prompt.last().text, u"请选择组."_s);
    QVERIFY(dialog.isVisible());
    // The second button rejects without moving anything.
    dialog.findChild<QPushButton *>(u"RzBitBtn2"_s)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(store.groupsOfRows(), (QStringList{u"2"_s, u"2"_s, u"2"_s, u"3"_s}));
}

void TestSourceList::pageWaitsWhileThePanelIsBusy()
{
    ListStore store;
    QWidget window;
    auto *progress = new ProgressPanel(&window);
    auto *page = new SourceListPage(store.db, progress, &window);
    QSignalSpy totals(page, &SourceListPage::totalsChanged);
    SourceListModel *model = page->listModel();
    page->RefreshData();
    // Three rows are shown out of four stored, as the totals text reports.
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(totals.last().first().toString(), TotalsText(4, 3));
    QVERIFY(!progress->isBusy());

    // A download run holds the panel: no load, no saving of marks, no select-all.
    progress->begin(u"正在处理中...(1/3)"_s);
    model->setAllChecked(false);
    QSqlQuery query(store.db);
    // Row 2 is deleted behind the page's back so a reload would show 2 rows. The count stays 3
    // while the panel is busy.
    QVERIFY(query.exec(u"delete from TB_URL where Uniqid=2"_s));
    page->RefreshData();
    page->findChild<QToolButton *>(u"_Refresh"_s)->click();
    page->findChild<QCheckBox *>(u"_Select"_s)->click();
    // Checking the failed rows would uncheck the rows the run has yet to do.
    model->setChecked(0, true);
    model->setRowStatus(1, SourceRow::Failed, u"失败-2026:12:14 20:01:12 请求超时"_s);
    page->findChild<QAction *>(u"N_CheckFailed"_s)->trigger();
    // Check-failed is ignored: row 0 stays checked and the failed row 1 stays unchecked.
    QVERIFY(model->row(0).checked && !model->row(1).checked);
    // Nor are rows deleted under it: no question, the store keeps them.
    {
        RecordingPrompt prompt;
        page->findChild<QTableView *>(u"_RzListView"_s)->selectRow(0);
        page->findChild<QAction *>(u"N1"_s)->trigger();
        // Delete asks nothing while busy, and row 1 stays in the store.
        QVERIFY(prompt.shown().isEmpty());
        QCOMPARE(store.store.column(u"select count(*) from TB_URL where Uniqid=1"_s),
                 QStringList{u"1"_s});
    }
    model->setChecked(0, false);
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(!model->row(0).checked);
    QVERIFY(LoadSourceRows(store.db, {}).rows.first().checked); // the mark was not saved
    QCOMPARE(progress->caption(), u"正在处理中...(1/3)"_s);
    // Only the first load sent totalsChanged.
    QCOMPARE(totals.size(), 1);

    progress->end();
    // Once the panel is free, refresh works: 2 rows remain and the list's unchecked row 0 is still
    // unchecked after the reload.
    page->findChild<QToolButton *>(u"_Refresh"_s)->click();
    QCOMPARE(model->rowCount(), 2);
    QVERIFY(!model->row(0).checked);
    QCOMPARE(totals.last().first().toString(), TotalsText(3, 2));
}

// The marks the list saves reach the store: those the seller changed, those a download run
// changed in the store and in the list, and those a failed save left behind.
void TestSourceList::savedMarksFollowTheList()
{
    ListStore store;
    RecordingPrompt prompt;
    QWidget window;
    auto *page = new SourceListPage(store.db, new ProgressPanel(&window), &window);
    SourceListModel *model = page->listModel();
    page->RefreshData(); // rows 1 and 3 checked, row 2 not
    // Marks of the three partition-0 rows in Uniqid order.
    const auto storedMarks = [&] {
        return store.store.column(u"select bcheck from TB_URL where Uniqid<4 order by Uniqid"_s);
    };

    // The run unchecks the row it downloaded, in the store and in the list; the seller checks
    // it again.
    QSqlQuery query(store.db);
    // The run unchecks row 1 in the store and the list mirrors it; the seller then checks it
    // again, ending back at the loaded value.
    QVERIFY(query.exec(u"update TB_URL set IsDownload=1, bcheck=0 where Uniqid=1"_s));
    model->setChecked(0, false);
    model->setChecked(0, true);
    model->setChecked(2, false);
    page->AutoSaveStatus();
    // Traced: row 1 is written as checked although the list ends where it began, since the store
    // was changed under it. Row 2 stays 0, and the third row, unchecked in the list, is written as
    // 0.
    QCOMPARE(storedMarks(), (QStringList{u"1"_s, u"0"_s, u"0"_s}));

    // With the table renamed the save fails and shows one prompt; row 2's new mark must stay
    // pending.
    QVERIFY(query.exec(u"alter table TB_URL rename to TB_URL_away"_s));
    model->setChecked(1, true);
    page->AutoSaveStatus();
    QCOMPARE(prompt.shown().size(), 1);
    QVERIFY(query.exec(u"alter table TB_URL_away rename to TB_URL"_s));
    // With the table back the pending mark is written, giving 1, 1, 0.
    page->AutoSaveStatus();
    QCOMPARE(storedMarks(), (QStringList{u"1"_s, u"1"_s, u"0"_s}));

    // A reload shows the stored marks.
    model->setAllChecked(false);
    // The unchecked marks reach the store by the reload, and the reloaded list shows them.
    page->RefreshData();
    QCOMPARE(storedMarks(), (QStringList{u"0"_s, u"0"_s, u"0"_s}));
    QVERIFY(!model->row(0).checked && !model->row(1).checked && !model->row(2).checked);
}

void TestSourceList::cancelledLoadLeavesThePanelToTheRun()
{
    ListStore store;
    QWidget window;
    auto *progress = new ProgressPanel(&window);
    auto *page = new SourceListPage(store.db, progress, &window);
    // A load step of 1 reads one row per turn, so the load is still running and holds the panel.
    page->setLoadStep(1);
    page->RefreshData();
    QVERIFY(progress->isBusy());

    // A download run takes the panel right after the cancel, before the load's next turn.
    progress->_CancelClick();
    // The run takes the panel after the cancel but before the load's next turn. The load must not
    // then end or re-caption a panel it no longer holds.
    progress->begin(u"正在处理中...(1/3)"_s);
    QTest::qWait(50);
    QVERIFY(progress->isBusy());
    QCOMPARE(progress->caption(), u"正在处理中...(1/3)"_s);
    // Only the first step's row was loaded before the cancel.
    QCOMPARE(page->listModel()->rowCount(), 1);
}

void TestSourceList::copyText()
{
    // The leading empty text is dropped, the empty text between a and b stays as an empty line,
    // and lines join with CRLF. All-empty input gives an empty string.
    QCOMPARE(CollectCopyText({QString(), u"a"_s, QString(), u"b"_s}), u"a\r\n\r\nb"_s);
    QCOMPARE(CollectCopyText({QString(), QString()}), QString());
}

void TestSourceList::exportRows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.csv"_s);
    // The old file is longer than the export, so leftover bytes would show if the export did not
    // replace it whole.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer than the export");
    old.close();

    SourceRow row;
    row.url = u"http://item.taobao.com/item.htm?id=5"_s;
    row.title = u"标题,带逗号"_s;
    row.saleNum = u"3"_s;
    row.salePrice = u"9.90"_s;
    row.numIid = u"5"_s;
    QCOMPARE(WriteRowExport(path, {row}), QString());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(
        bytes,
        EncodeGb18030(u"未下载,http://item.taobao.com/item.htm?id=5,标题,带逗号,3,9.90,5,\r\n"_s));
    // The title's comma adds a field: status, link, two title halves, sales, price, id and the
    // empty remark make 8 parts.
    QCOMPARE(DecodeGb18030(bytes).split(u',').size(), 8);
}

void TestSourceList::exportFullDiskKeepsOldFile_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("rowCount");

    // A 9-byte limit fails a one-row export only when it is committed, while 1001 bytes fails 3000
    // rows partway through writing.
    QTest::newRow("short export, fails when committed") << 9 << 1;
    QTest::newRow("long export, fails while written") << 1001 << 3000;
}

void TestSourceList::exportFullDiskKeepsOldFile()
{
    QFETCH(int, limit);
    QFETCH(int, rowCount);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"导出.csv"_s);
    SourceRow row;
    row.url = u"http://item.taobao.com/item.htm?id=5"_s;
    row.title = u"旧的标题"_s;
    // A 40-row export with the old title is the file that must survive.
    QCOMPARE(WriteRowExport(path, QList<SourceRow>(40, row)), QString());
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = old.readAll();
    old.close();

    row.title = u"新的标题"_s;
    QString error;
    {
        // The limit holds only inside these braces, so the checks below run without it.
        FileSizeLimit full{rlim_t(limit)};
        error = WriteRowExport(path, QList<SourceRow>(rowCount, row));
    }
    // The failure is reported as the system text for EFBIG.
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), oldBytes);
    // The old bytes are intact, and no second file is left beside the export.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"导出.csv"_s});
}

QTEST_MAIN(TestSourceList)
#include "tst_sourcelist.moc"
