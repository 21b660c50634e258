#include "sources/itemlinks.h"
#include "store/tadomain.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const ItemLinkPrefixes Prefixes =
    ItemLinkPrefixes::fromHosts(u"item.taobao.com"_s, u"detail.tmall.com"_s);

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
    void splitItemLine_data();
    void splitItemLine();

    void insertSkipsDuplicates();
    void insertWritesTheVariantColumns();
    void insertKeepsRowsBeforeAFailure();
    void insertEveryLineThatPassesTheCheck();
    void insertStoresNumbersTheColumnsHold_data();
    void insertStoresNumbersTheColumnsHold();
    void insertCutsLongTextsToTheirColumns();

private:
    QList<StoredRow> storedRows() const;

    QTemporaryDir *m_dir = nullptr;
    TADOMain *m_module = nullptr;
};

void TestSources::init()
{
    m_dir = new QTemporaryDir;
    m_module = new TADOMain(u"sources"_s);
    QCOMPARE(m_module->DataModuleCreate(m_dir->path() + u'/'), QString());
}

void TestSources::cleanup()
{
    delete m_module;
    delete m_dir;
}

QList<StoredRow> TestSources::storedRows() const
{
    QList<StoredRow> rows;
    QSqlQuery query(m_module->ADOConn());
    query.exec(u"select uGroup,num_iid,detail_url,title,SaleNum,SalePrice from TB_URL "
               "where tag=0 order by Uniqid"_s);
    while (query.next())
        rows.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                     query.value(3).toString(), query.value(4).toString(),
                     query.value(5).toString()});
    return rows;
}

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
    QTest::newRow("ampersand rule first") << u"http://item.taobao.com/item.htm?id=1,t&x"_s
                                          << u"http://item.taobao.com/item.htm?id=1,t,t&x"_s;
}

void TestSources::correctItemLink()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(CorrectItemLink(line), expected);
}

void TestSources::checkItemLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("autoCorrect");
    QTest::addColumn<QStringList>("badLines");

    const QString extra = u"http://item.taobao.com/item.htm?spm=x&id=123&ns=1"_s;
    const QString https = u"https://item.taobao.com/item.htm?id=123"_s;
    QTest::newRow("extra parameters corrected") << QStringList{extra} << true << QStringList();
    QTest::newRow("extra parameters uncorrected")
        << QStringList{extra} << false << QStringList{u"第 1 行:"_s + extra};
    QTest::newRow("https corrected") << QStringList{https} << true << QStringList();
    QTest::newRow("https uncorrected")
        << QStringList{https} << false << QStringList{u"第 1 行:"_s + https};
    QTest::newRow("prefix in other case, mall, fields")
        << QStringList{u"HTTP://Detail.Tmall.com/item.htm?id=8,t,1,2"_s} << false << QStringList();
    QTest::newRow("line numbers count empty lines")
        << QStringList{u"http://item.taobao.com/item.htm?id=1"_s, QString(), u"  "_s,
                       u"http://item.taobao.com/item.htm?id=123#x"_s,
                       u"http://shop.example.com/item.htm?id=5"_s}
        << false
        << QStringList{u"第 4 行:http://item.taobao.com/item.htm?id=123#x"_s,
                       u"第 5 行:http://shop.example.com/item.htm?id=5"_s};
    QTest::newRow("no id") << QStringList{u"http://item.taobao.com/item.htm?id="_s} << false
                           << QStringList{u"第 1 行:http://item.taobao.com/item.htm?id="_s};
}

void TestSources::checkItemLines()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, autoCorrect);
    QFETCH(QStringList, badLines);

    if (autoCorrect) {
        for (QString &line : lines)
            line = CorrectItemLink(line);
    }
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
    QTest::newRow("A non-numeric sales and price")
        << link + u",t,多,¥9"_s << A << QStringList{u"42"_s, link, u"t"_s, u"0"_s, u"0"_s};
    QTest::newRow("A comma in title")
        << link + u",a,b,3,4"_s << A << QStringList{u"42"_s, link, u"a"_s, u"0"_s, u"0"_s};
    QTest::newRow("B title with commas")
        << link + u",a,b"_s << B << QStringList{u"42"_s, link, u"a,b"_s, u"0"_s, u"0"_s};
    QTest::newRow("B bare link") << link << B << QStringList{u"42"_s, link, {}, u"0"_s, u"0"_s};
    QTest::newRow("A prefix in upper case")
        << u"HTTP://ITEM.TAOBAO.COM/ITEM.HTM?ID=42,t"_s << A
        << QStringList{u"42"_s, u"HTTP://ITEM.TAOBAO.COM/ITEM.HTM?ID=42"_s, u"t"_s, u"0"_s, u"0"_s};
    QTest::newRow("B prefix in upper case")
        << u"http://item.taobao.com/item.htm?ID=42"_s << B
        << QStringList{u"42"_s, u"http://item.taobao.com/item.htm?ID=42"_s, {}, u"0"_s, u"0"_s};
    QTest::newRow("C mall link")
        << u"http://detail.tmall.com/item.htm?id=77"_s << C
        << QStringList{u"77"_s, u"http://detail.tmall.com/item.htm?id=77"_s, {}, u"0"_s, u"0"_s};
}

void TestSources::splitItemLine()
{
    QFETCH(QString, line);
    QFETCH(int, variant);
    QFETCH(QStringList, expected);
    const ItemLineFields fields = SplitItemLine(line, InsertVariant(variant), Prefixes);
    QCOMPARE((QStringList{fields.id, fields.link, fields.title, fields.sales, fields.price}),
             expected);
}

void TestSources::insertSkipsDuplicates()
{
    QSqlQuery query(m_module->ADOConn());
    QVERIFY(query.exec(u"insert into TB_URL(tag,uGroup,num_iid,detail_url) "
                       "select 0,9,'1','http://item.taobao.com/item.htm?id=1'"_s));

    const QStringList lines = {
        u"http://item.taobao.com/item.htm?id=1"_s, // already stored in another group
        QString(),
        u"http://item.taobao.com/item.htm?id=2,It's, \"new\",5,12.5"_s,
        u"http://item.taobao.com/item.htm?id=2"_s, // twice in the list
        u"  http://detail.tmall.com/item.htm?id=3,标题  "_s,
    };
    QList<QPair<int, int>> progress;
    const InsertResult result = InsertSourceLines(m_module->ADOConn(), lines, InsertVariant::A, 0,
                                                  4, Prefixes, [&](int index, int count) {
                                                      progress.append({index, count});
                                                  });

    QCOMPARE(result.errorText, QString());
    QCOMPARE(result.inserted, 2);
    QCOMPARE(result.skipped, 2);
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
    QCOMPARE(rows.at(0).sales, u"0"_s); // " 1" is no number
    QCOMPARE(rows.at(0).price, u"0"_s);
    QCOMPARE(rows.at(1).title, u"a,b"_s);
    QCOMPARE(rows.at(2).id, u"12"_s);
    QCOMPARE(rows.at(2).title, QString());
    QCOMPARE(rows.at(3).sales, u"1200"_s);
    QCOMPARE(rows.at(3).price.toDouble(), 100.5);
}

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
    QCOMPARE(rows.at(1).id, u"2"_s);
    QCOMPARE(rows.at(1).sales, u"3"_s);
}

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

    const QString line = u"http://item.taobao.com/item.htm?id=7,t,"_s + sales + u',' + price;
    QCOMPARE(
        InsertSourceLines(m_module->ADOConn(), {line}, InsertVariant::A, 0, 1, Prefixes).errorText,
        QString());
    QSqlQuery query(m_module->ADOConn());
    QVERIFY(query.exec(u"select SaleNum, SalePrice, typeof(SaleNum) from TB_URL"_s));
    QVERIFY(query.next());
    QCOMPARE(query.value(2).toString(), u"integer"_s);
    QCOMPARE(query.value(0).toLongLong(), storedSales);
    QCOMPARE(query.value(1).toDouble(), storedPrice);
}

void TestSources::insertCutsLongTextsToTheirColumns()
{
    const QString link = u"http://item.taobao.com/item.htm?id=8"_s;
    // A character outside the BMP straddles the cut: it goes whole.
    const QString title = QString(999, u'宝') + u"𠀀"_s + QString(50000, u'x');
    const QString longLink = link + QString(5000, u'9');
    const QStringList lines = {link + u',' + title, longLink};
    QCOMPARE(
        InsertSourceLines(m_module->ADOConn(), lines, InsertVariant::B, 0, 1, Prefixes).errorText,
        QString());

    const QList<StoredRow> rows = storedRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).title, QString(999, u'宝'));
    QCOMPARE(rows.at(1).link.size(), 1000);
    QVERIFY(longLink.startsWith(rows.at(1).link));
    QCOMPARE(rows.at(1).id.size(), 50);
}

QTEST_GUILESS_MAIN(TestSources)
#include "tst_sources.moc"
