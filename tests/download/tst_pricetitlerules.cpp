/*
 * Checks the group price and title rules three ways. ApplyPriceRule and ApplyTitleRules are tried
 * on single values. ProcessXML_Source runs on a stored relay answer, so the rules reach the record
 * and the package line. GroupRulesOfTexts and TextsOfGroupRules are checked for reading the
 * window's texts and showing them back. Helpers build rules either through GroupRulesOfTexts,
 * which validates them, or by filling GroupRules by hand, which lets the title cases pass
 * characters the validator refuses. A package case compares the written bytes with a stored
 * package file.
 */
#include "download/itemextraction.h"
#include "download/itemrequest.h"
#include "download/packagelayout.h"
#include "download/packagewriter.h"
#include "download/pricetitlerules.h"
#include "store/grouprules.h"
#include "support/textcodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Comes from a macro given at compile time; every answer and package file below is read relative
// to it.
const QString FixtureRoot = QStringLiteral(ORVANE_DOWNLOAD_FIXTURES);

QByteArray readBytes(const QString &fileName)
{
    QFile file(fileName);
    // A missing file stops the whole run through qFatal instead of failing one row, since nothing
    // after it could be compared.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(fileName));
    return file.readAll();
}

QString answerText(const QString &name)
{
    // Decodes the stored relay answer with ReadRelayAnswer and keeps only its text, which is what
    // ExtractionInput::Response takes.
    return ReadRelayAnswer(readBytes(FixtureRoot + u"/answers/"_s + name)).text;
}

GroupRules priceRules(const QString &factor, const QString &added, PriceRounding rounding)
{
    // Fields in order: factor, added amount, rounding as int, no replacement lines, and "0" title
    // bytes for no length limit. Going through GroupRulesOfTexts means every price row also
    // exercises the parsing, e.g. "1.2" read as 12000 ten-thousandths.
    const GroupRulesFromTexts read = GroupRulesOfTexts({factor, added, int(rounding), {}, u"0"_s});
    if (!read.errorText.isEmpty())
        qFatal("bad rules in the test: %s", qPrintable(read.errorText));
    return read.rules;
}

GroupRules replacingRules(const QStringList &lines, int maxBytes)
{
    GroupRules rules;
    for (const QString &line : lines) {
        // Splits each line at its first '=', so "a=b=c" gives old "a" and new "b=c". The rules
        // skip GroupRulesOfTexts, so ApplyTitleRules can be handed lines the validator would
        // refuse, such as a TAB in the new word.
        const qsizetype equals = line.indexOf(u'=');
        rules.titleReplacements.append({line.left(equals), line.mid(equals + 1)});
    }
    // 0 means no limit; a positive value caps the title's GB18030 byte count.
    rules.maxTitleBytes = maxBytes;
    return rules;
}

// The options a seller starts with, without description pictures (nothing is fetched).
ExtractionInput inputFor(const QString &answer, const QString &folder)
{
    ExtractionInput input;
    input.Response = answerText(answer);
    input.DescLocal = false;
    input.ClearLink = true;
    input.Version56 = true;
    // Both picture folders sit inside the caller's temporary directory, so nothing outlives the
    // case.
    input.PictureFolder = folder + u"/pkg"_s;
    input.DescFolder = folder + u"/pkg_DESC"_s;
    return input;
}

} // namespace

// Registered so QTest data columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(GroupRules)
Q_DECLARE_METATYPE(GroupRulesTexts)

class TestPriceTitleRules : public QObject
{
    Q_OBJECT

private slots:
    void priceRule_data();
    void priceRule();
    void linePrices_data();
    void linePrices();
    void titleRules_data();
    void titleRules();
    void lineTitle();
    void noRulesKeepThePackage_data();
    void noRulesKeepThePackage();
    void rulesFromTexts_data();
    void rulesFromTexts();
    void textsOfRules();
};

void TestPriceTitleRules::priceRule_data()
{
    QTest::addColumn<QString>("factor");
    QTest::addColumn<QString>("added");
    QTest::addColumn<int>("rounding");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("expected");

    // The rounding column holds the enum as an int; priceRule casts it back.
    const int none = int(PriceRounding::None), whole = int(PriceRounding::WholeYuan),
              ninety = int(PriceRounding::Ninety), ninetyNine = int(PriceRounding::NinetyNine);
    const auto row = [](const char *name) -> QTestData & {
        return QTest::newRow(name);
    };

    // Rules that change no price leave the text as it came, not even reformatted.
    row("no price rule keeps the text") << u"1"_s << u"0"_s << none << u"88"_s << u"88"_s;
    row("no price rule keeps odd text")
        << u"1.0000"_s << u"0.00"_s << none << u" 88.5 "_s << u" 88.5 "_s;
    // A price rule writes two decimals, as the answer's prices have them.
    row("factor 1 with rounding reformats") << u"1"_s << u"0"_s << whole << u"88"_s << u"88.00"_s;

    // .90 rounding goes up to the next price ending in .90: 9.89 and 9.90 give 9.90, while 9.91
    // and 10.00 give 10.90.
    row(".90: 9.90 stays") << u"1"_s << u"0"_s << ninety << u"9.90"_s << u"9.90"_s;
    row(".90: 9.89 up to 9.90") << u"1"_s << u"0"_s << ninety << u"9.89"_s << u"9.90"_s;
    row(".90: 9.91 up to 10.90") << u"1"_s << u"0"_s << ninety << u"9.91"_s << u"10.90"_s;
    row(".90: 10.00 up to 10.90") << u"1"_s << u"0"_s << ninety << u"10"_s << u"10.90"_s;
    row(".99: 9.99 stays") << u"1"_s << u"0"_s << ninetyNine << u"9.99"_s << u"9.99"_s;
    row(".99: 9.98 up to 9.99") << u"1"_s << u"0"_s << ninetyNine << u"9.98"_s << u"9.99"_s;
    row(".99: 10.00 up to 10.99") << u"1"_s << u"0"_s << ninetyNine << u"10.00"_s << u"10.99"_s;
    // Whole-yuan rounding only goes up: 9.01 becomes 10.00, while 9.00 stays.
    row("whole: 9.00 stays") << u"1"_s << u"0"_s << whole << u"9.00"_s << u"9.00"_s;
    row("whole: 9.01 up to 10.00") << u"1"_s << u"0"_s << whole << u"9.01"_s << u"10.00"_s;

    // 0 is no price to raise; 0.01 is.
    row("0 stays 0") << u"2"_s << u"5"_s << ninety << u"0"_s << u"0"_s;
    row("0.00 stays 0.00") << u"2"_s << u"5"_s << whole << u"0.00"_s << u"0.00"_s;
    // Rounding applies even to the smallest price: 0.01 goes to 1.00 or to 0.90.
    row("0.01 whole") << u"1"_s << u"0"_s << whole << u"0.01"_s << u"1.00"_s;
    row("0.01 .90") << u"1"_s << u"0"_s << ninety << u"0.01"_s << u"0.90"_s;
    // 0.01 × 1.2 = 0.012 rounds to 0.01 as usual. 0.01 × 0.1 = 0.001 would round to nothing, yet
    // the price stays 0.01.
    row("0.01 times 1.2 keeps a fen") << u"1.2"_s << u"0"_s << none << u"0.01"_s << u"0.01"_s;
    row("0.01 times 0.1 keeps a fen") << u"0.1"_s << u"0"_s << none << u"0.01"_s << u"0.01"_s;

    // 88.00 × 1.2 = 105.60, plus 5 gives 110.60. On 19.90 the sum is 28.88, which .90 rounding
    // lifts to 28.90 and .99 rounding to 28.99.
    row("factor 1.2 + 5") << u"1.2"_s << u"5"_s << none << u"88.00"_s << u"110.60"_s;
    row("factor 1.2 + 5, .90") << u"1.2"_s << u"5"_s << ninety << u"19.90"_s << u"28.90"_s;
    row("factor 1.2 + 5, .99") << u"1.2"_s << u"5"_s << ninetyNine << u"19.90"_s << u"28.99"_s;
    // Results are taken to the fen, half up: 0.05 × 1.1 = 0.055 gives 0.06, and 9.99 × 1.2 =
    // 11.988 gives 11.99.
    row("half a fen rounds up") << u"1.1"_s << u"0"_s << none << u"0.05"_s << u"0.06"_s;
    row("below half a fen rounds down") << u"1.2"_s << u"0"_s << none << u"9.99"_s << u"11.99"_s;
    // 1.15 has no exact binary form, yet 100 × 1.15 must come out as exactly 115.00.
    row("factor 1.15 is exact") << u"1.15"_s << u"0"_s << none << u"100"_s << u"115.00"_s;
    // 12.345 × 2 would be 24.69, yet 24.70 is expected: the price is first taken to the fen,
    // 12.35, and then doubled.
    row("third decimal of the price") << u"2"_s << u"0"_s << none << u"12.345"_s << u"24.70"_s;
    // Factors below 1 and negative amounts lower the price: 100 × 0.85 = 85.00, and 20 − 5.5 =
    // 14.50.
    row("discount") << u"0.85"_s << u"0"_s << none << u"100.00"_s << u"85.00"_s;
    row("amount taken off") << u"1"_s << u"-5.5"_s << none << u"20.00"_s << u"14.50"_s;
    // 10 − 20 is negative and 10 − 10 is zero. In both cases the price is left as it came, even
    // with a rounding chosen.
    row("taken off below a fen keeps the price")
        << u"1"_s << u"-20"_s << none << u"10.00"_s << u"10.00"_s;
    row("taken off below a fen, .90") << u"1"_s << u"-20"_s << ninety << u"10.00"_s << u"10.00"_s;
    row("taken off to nothing") << u"1"_s << u"-10"_s << whole << u"10.00"_s << u"10.00"_s;

    // 99999999.99 × 1.2 = 119999999.988, which rounds to 119999999.99.
    row("large price") << u"1.2"_s << u"0"_s << none << u"99999999.99"_s << u"119999999.99"_s;
    // 9999999.99 × 1000 = 9999999990.00, plus 1000000 gives 10000999990.00, and .99 rounding gives
    // 10000999990.99.
    row("large price .99") << u"1000"_s << u"1000000"_s << ninetyNine << u"9999999.99"_s
                           << u"10000999990.99"_s;
    // A result too large to compute leaves the text unchanged.
    row("too large to compute stays")
        << u"1000"_s << u"0"_s << none << u"9999999999999.00"_s << u"9999999999999.00"_s;
    // The product fits, the half fen added to it does not.
    row("at the edge of the range stays")
        << u"0.9225"_s << u"0"_s << none << u"9998235270303.28"_s << u"9998235270303.28"_s;
    row("at the edge with an amount and rounding stays")
        << u"0.9225"_s << u"1000000"_s << ninetyNine << u"9998235270303.28"_s
        << u"9998235270303.28"_s;
    // The largest price with the largest factor and amount also stays as it came.
    row("the largest price with the largest rules")
        << u"1000"_s << u"1000000"_s << whole << u"9999999999999.99"_s << u"9999999999999.99"_s;

    // Any text that is not a plain non-negative number is returned untouched: empty text, words, a
    // range, a minus sign or surrounding blanks.
    row("empty stays") << u"1.2"_s << u"5"_s << ninety << QString() << QString();
    row("words stay") << u"1.2"_s << u"5"_s << ninety << u"面议"_s << u"面议"_s;
    row("a range stays") << u"1.2"_s << u"5"_s << ninety << u"10.00-20.00"_s << u"10.00-20.00"_s;
    row("a negative price stays") << u"1.2"_s << u"5"_s << ninety << u"-3.00"_s << u"-3.00"_s;
    row("blanks around stay") << u"1.2"_s << u"5"_s << ninety << u" 3.00"_s << u" 3.00"_s;
}

void TestPriceTitleRules::priceRule()
{
    QFETCH(QString, factor);
    QFETCH(QString, added);
    QFETCH(int, rounding);
    QFETCH(QString, price);
    QFETCH(QString, expected);

    // The rules go through GroupRulesOfTexts anew for each row.
    QCOMPARE(ApplyPriceRule(price, priceRules(factor, added, PriceRounding(rounding))), expected);
}

void TestPriceTitleRules::linePrices_data()
{
    QTest::addColumn<GroupRules>("rules");
    QTest::addColumn<bool>("pagePrice");
    QTest::addColumn<QStringList>("rowIds");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("skuProps");

    // The run's row ids. "36123456789" sits at index 1, matching the page price "19.90" at index 1
    // of RowPagePrices in linePrices.
    const QStringList listed{u"1"_s, u"36123456789"_s};
    const GroupRules rules = priceRules(u"1.2"_s, u"5"_s, PriceRounding::Ninety);
    // The answer's item price is 88.00, its SKUs 88.00, 89.00 and 90.00; the list's 19.90.
    QTest::newRow("SKUs each by their own price")
        << rules << false << listed << u"110.90"_s
        << u"110.90:10:A-01:1627207:28341;111.90:20:B-02:1627207:28338;113.90:0:C-03:1627207:28320;"_s;
    // With PagePrice on and the item listed, the page price 19.90 becomes 28.88, rounded to 28.90.
    // It replaces every SKU's own price.
    QTest::newRow("page price first, every SKU takes it")
        << rules << true << listed << u"28.90"_s
        << u"28.90:10:A-01:1627207:28341;28.90:20:B-02:1627207:28338;28.90:0:C-03:1627207:28320;"_s;
    // Listed only under id "1", the item finds no page price. The item price, 110.90, then goes to
    // every SKU instead of each SKU's own.
    QTest::newRow("page price on, item not listed")
        << rules << true << QStringList{u"1"_s} << u"110.90"_s
        << u"110.90:10:A-01:1627207:28341;110.90:20:B-02:1627207:28338;110.90:0:C-03:1627207:28320;"_s;
    // Rules with only a title replacement leave the item and SKU prices as the answer has them.
    QTest::newRow("title rules alone leave the prices")
        << replacingRules({u"T恤=衫"_s}, 0) << false << listed << u"88.00"_s
        << u"88.00:10:A-01:1627207:28341;89.00:20:B-02:1627207:28338;90.00:0:C-03:1627207:28320;"_s;
}

void TestPriceTitleRules::linePrices()
{
    QFETCH(GroupRules, rules);
    QFETCH(bool, pagePrice);
    QFETCH(QStringList, rowIds);
    QFETCH(QString, price);
    QFETCH(QString, skuProps);

    QTemporaryDir dir;
    ExtractionInput input = inputFor(u"item_three_skus_with_aliases.xml"_s, dir.path());
    input.PagePrice = pagePrice;
    input.RowIdList = rowIds;
    // Page prices pair with RowIdList by position.
    input.RowPagePrices = {u"5.00"_s, u"19.90"_s};
    input.Rules = rules;
    // Extraction runs on the stored answer with only the options set here; no picture is fetched.
    const ItemExtraction extraction = ProcessXML_Source(input);
    QCOMPARE(extraction.record[PackageColumn::Price], price);
    QCOMPARE(extraction.record[PackageColumn::SkuProps], skuProps);
    // The line is what the package gets.
    const QStringList cells = extraction.ItemLine.split(QString::fromUtf16(ItemLineMarker));
    QCOMPARE(cells.at(7), price);
    QCOMPARE(cells.at(30), u'"' + skuProps + u'"');
    // The debug lines record the computed price under the "cprice:" key.
    QVERIFY(extraction.debugLines.contains(u"cprice:"_s + price));
}

void TestPriceTitleRules::titleRules_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("replacements");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("expected");

    const QString emoji = u"\U0001F600"_s; // four bytes in GB18030, two UTF-16 units
    const QString micro = u"\u00B5"_s;     // four bytes in GB18030, one UTF-16 unit

    QTest::newRow("no rules") << u"纯棉T恤"_s << QStringList() << 0 << u"纯棉T恤"_s;
    // Rules run in list order, each over the whole title. Longer word first, "包邮正品包邮" becomes
    // "包邮X" and then "YX". Shorter word first, it becomes "Y正品Y", and the longer word no longer
    // occurs.
    QTest::newRow("overlapping words, longer first")
        << u"包邮正品包邮"_s << QStringList{u"正品包邮=X"_s, u"包邮=Y"_s} << 0 << u"YX"_s;
    QTest::newRow("overlapping words, shorter first")
        << u"包邮正品包邮"_s << QStringList{u"包邮=Y"_s, u"正品包邮=X"_s} << 0 << u"Y正品Y"_s;
    // A→B turns "AB" into "BB", then B→C gives "CC".
    QTest::newRow("a later rule sees the earlier's result")
        << u"AB"_s << QStringList{u"A=B"_s, u"B=C"_s} << 0 << u"CC"_s;
    // The trailing blank is part of the old word, so the last 包邮, with no blank after it, stays.
    QTest::newRow("a rule that removes, with its blank")
        << u"纯棉 包邮 T恤 包邮"_s << QStringList{u"包邮 ="_s} << 0 << u"纯棉 T恤 包邮"_s;
    QTest::newRow("new text may hold =") << u"a"_s << QStringList{u"a=b=c"_s} << 0 << u"b=c"_s;
    // Matching is case-sensitive: only the lower-case "new" is removed, so "New " remains.
    QTest::newRow("letter case counts") << u"New new"_s << QStringList{u"new="_s} << 0 << u"New "_s;

    // 纯棉 4 bytes, T 1, 恤 2: 7; the emoji 4 more.
    QTest::newRow("length 0 is none")
        << u"纯棉T恤"_s + emoji << QStringList() << 0 << u"纯棉T恤"_s + emoji;
    QTest::newRow("length that fits")
        << u"纯棉T恤"_s + emoji << QStringList() << 11 << u"纯棉T恤"_s + emoji;
    // After the 7 bytes of 纯棉T恤, limits of 8, 9 and 10 all fall inside the emoji's four bytes. The
    // whole emoji and the x after it are dropped.
    for (const int cut : {8, 9, 10})
        QTest::addRow("cut inside the four-byte emoji at %d", cut)
            << u"纯棉T恤"_s + emoji + u"x"_s << QStringList() << cut << u"纯棉T恤"_s;
    // µ is one UTF-16 unit but four GB18030 bytes. A limit of 4 leaves only "a" (1 byte); a limit
    // of 5 fits "a" and µ exactly.
    QTest::newRow("cut inside a four-byte BMP character")
        << u"a"_s + micro + u"b"_s << QStringList() << 4 << u"a"_s;
    QTest::newRow("cut right after a four-byte BMP character")
        << u"a"_s + micro + u"b"_s << QStringList() << 5 << u"a"_s + micro;
    // 3 bytes hold 纯 (2 bytes) but not half of 棉.
    QTest::newRow("cut inside a two-byte character") << u"纯棉"_s << QStringList() << 3 << u"纯"_s;
    // 1 byte is less than any character here, so the title comes out empty.
    QTest::newRow("nothing fits") << u"纯棉"_s << QStringList() << 1 << QString();
    // Replacement runs before the cut: removal leaves 纯棉T恤, and 5 bytes keep 纯棉T.
    QTest::newRow("replaced, then cut")
        << u"包邮纯棉T恤"_s << QStringList{u"包邮="_s} << 5 << u"纯棉T"_s;
    // Rules stored by an older build or by hand: what would shift the package's columns is
    // left out of them.
    QTest::newRow("TAB, line breaks, quotes and the marker in the new word")
        << u"包邮T恤"_s << QStringList{u"包邮=\t\"正品\"\r\n{[,]}款"_s} << 0 << u"正品款T恤"_s;
    // Quotes are stripped from the old word too, so it matches "b", and the title's own quotes
    // stay.
    QTest::newRow("quotes in the old word")
        << u"a\"b\"c"_s << QStringList{u"\"b\"=x"_s} << 0 << u"a\"x\"c"_s;
    // Stripped to nothing, the old word matches nothing and the title stays.
    QTest::newRow("an old word of nothing but quotes")
        << u"a\"b"_s << QStringList{u"\"="_s} << 0 << u"a\"b"_s;
    // Replacing A with "," would turn "{[A]}" into the marker, so that rule has no effect, while
    // B→b still applies.
    QTest::newRow("a replacement that would make the marker")
        << u"{[A]} {[B]}"_s << QStringList{u"A=,"_s, u"B=b"_s} << 0 << u"{[A]} {[b]}"_s;
}

void TestPriceTitleRules::titleRules()
{
    QFETCH(QString, title);
    QFETCH(QStringList, replacements);
    QFETCH(int, maxBytes);
    QFETCH(QString, expected);

    const QString ruled = ApplyTitleRules(title, replacingRules(replacements, maxBytes));
    QCOMPARE(ruled, expected);
    // A positive limit must hold for the GB18030 bytes, the encoding the byte counts above use.
    if (maxBytes > 0)
        QVERIFY(EncodeGb18030(ruled).size() <= maxBytes);
    // Whole characters only: the bytes read back as the same text.
    QCOMPARE(DecodeGb18030(EncodeGb18030(ruled)), ruled);
}

void TestPriceTitleRules::lineTitle()
{
    // The answer's title is 纯棉短袖T恤 "夏季" 男款 and an emoji.
    QTemporaryDir dir;
    ExtractionInput input = inputFor(u"item_three_skus_with_aliases.xml"_s, dir.path());
    // Removing 短袖 and " 男款" leaves 纯棉T恤 "夏季" and the emoji. That text is 14 bytes before the
    // emoji: 7 + 1 + 1 + 4 + 1. The 13-byte limit drops the closing quote and everything after it.
    input.Rules = replacingRules({u"短袖="_s, u" 男款="_s}, 13);
    const ItemExtraction extraction = ProcessXML_Source(input);
    QCOMPARE(extraction.record[PackageColumn::Title], u"纯棉T恤 \"夏季"_s);
    // In the line the title cell is wrapped in quotes and followed by the marker; the inner quote
    // is not doubled.
    QVERIFY(extraction.ItemLine.startsWith(u"\"纯棉T恤 \"夏季\"{[,]}"_s));
    // No price rule is set, so the answer's 88.00 comes through unchanged.
    QCOMPARE(extraction.record[PackageColumn::Price], u"88.00"_s);
}

void TestPriceTitleRules::noRulesKeepThePackage_data()
{
    QTest::addColumn<bool>("version56");
    QTest::addColumn<QString>("expectedFile");

    // Each format has its own stored package, which the same two items must reproduce byte for
    // byte.
    QTest::newRow("5.5") << false << u"three_skus_then_pictures_5.5.csv"_s;
    QTest::newRow("5.6") << true << u"three_skus_then_pictures_5.6.csv"_s;
}

void TestPriceTitleRules::noRulesKeepThePackage()
{
    QFETCH(bool, version56);
    QFETCH(QString, expectedFile);

    // The rules of a group whose window was saved untouched.
    const GroupRulesFromTexts untouched = GroupRulesOfTexts(GroupRulesTexts{});
    QCOMPARE(untouched.errorText, QString());
    QVERIFY(untouched.rules.isEmpty());

    QTemporaryDir dir;
    const QString package = dir.filePath(u"淘宝助理数据包_1312200905.csv"_s);
    // Passed to ExportCSV5_5 as whether the package is already there: false for the first item's
    // line, true for the second.
    bool exists = false;
    for (const QString &answer : {u"item_three_skus_with_aliases.xml"_s,
                                  u"item_and_property_pictures_outer_id_from_props_name.xml"_s}) {
        ExtractionInput input = inputFor(answer, dir.path());
        input.Version56 = version56;
        input.Rules = untouched.rules;
        const ItemExtraction extraction = ProcessXML_Source(input);
        // An empty string from ExportCSV5_5 means the line was written.
        QCOMPARE(ExportCSV5_5(extraction.ItemLine, package, exists,
                              version56 ? PackageFormat::V56 : PackageFormat::V55),
                 QString());
        exists = true;
    }
    // Empty rules must leave the package exactly as it is without any rules.
    QCOMPARE(readBytes(package), readBytes(FixtureRoot + u"/packages/"_s + expectedFile));
}

void TestPriceTitleRules::rulesFromTexts_data()
{
    QTest::addColumn<GroupRulesTexts>("texts");
    QTest::addColumn<QString>("error"); // the start of the message; empty when accepted

    const auto texts = [](const QString &factor, const QString &added, const QString &lines,
                          const QString &maxBytes) {
        return GroupRulesTexts{factor, added, int(PriceRounding::Ninety), lines, maxBytes};
    };
    // Each error text is compared only as the start of the message.
    const QString factorError = u"价格系数须是大于0、不超过1000的数字"_s;
    const QString addedError = u"加价须是不超过1000000元的数字"_s;
    const QString bytesError = u"标题最大字节数须是0到100000的整数"_s;

    // Accepted: a negative amount, CRLF and LF mixed, a blank line, a line of blanks, and "c=",
    // which removes c.
    QTest::newRow("all set") << texts(u"1.2"_s, u"-5.5"_s, u"a=b\r\n\r\n  \nc="_s, u"60"_s)
                             << QString();
    QTest::newRow("blanks around numbers")
        << texts(u" 1.25 "_s, u" 3 "_s, {}, u" 0 "_s) << QString();
    // Rejected factors: zero or below, more than four decimals, above 1000, a comma, an exponent,
    // a lone dot or empty text. 1000 and 0.0001 are the accepted ends.
    for (const QString &factor : {u"0"_s, u"-1"_s, u"abc"_s, QString(), u"1.23456"_s, u"1001"_s,
                                  u"1,2"_s, u"1e2"_s, u"."_s})
        QTest::addRow("factor \"%s\"", qPrintable(factor))
            << texts(factor, u"0"_s, {}, u"0"_s) << factorError;
    QTest::newRow("factor 1000") << texts(u"1000"_s, u"0"_s, {}, u"0"_s) << QString();
    QTest::newRow("factor 0.0001") << texts(u"0.0001"_s, u"0"_s, {}, u"0"_s) << QString();
    // Amounts allow at most two decimals and at most 1000000; an empty amount or a doubled sign is
    // refused.
    for (const QString &added : {u"x"_s, u"1.234"_s, QString(), u"1000000.01"_s, u"--1"_s})
        QTest::addRow("added \"%s\"", qPrintable(added))
            << texts(u"1"_s, added, {}, u"0"_s) << addedError;
    // Line errors give the 1-based line number, here 2, and the offending line.
    QTest::newRow("a line without =")
        << texts(u"1"_s, u"0"_s, u"a=b\n包邮"_s, u"0"_s) << u"标题替换第 2 行缺少\"=\": 包邮"_s;
    QTest::newRow("a line without the old word")
        << texts(u"1"_s, u"0"_s, u"=b"_s, u"0"_s) << u"标题替换第 1 行\"=\"前没有要替换的文字."_s;
    const QString unsafe =
        u"标题替换第 2 行含有数据包中不能用的字符(TAB、回车、换行、双引号或{[,]}): "_s;
    for (const QString &line : {u"a=b\tc"_s, u"a\t=b"_s, u"a=\"b\""_s, u"\"=b"_s, u"a=x{[,]}y"_s,
                                u"a\rb=c"_s, u"a=b\rc"_s})
        QTest::addRow(
            "line with %s",
            qPrintable(QString(line).replace(u'\t', u"<TAB>"_s).replace(u'\r', u"<CR>"_s)))
            << texts(u"1"_s, u"0"_s, u"ok=fine\r\n"_s + line + u"\r\n"_s, u"0"_s) << unsafe + line;
    // The byte limit must be a whole number from 0 to 100000.
    for (const QString &maxBytes : {u"-1"_s, u"abc"_s, u"1.5"_s, QString(), u"100001"_s})
        QTest::addRow("length \"%s\"", qPrintable(maxBytes))
            << texts(u"1"_s, u"0"_s, {}, maxBytes) << bytesError;
    // 4 is outside the rounding choices and is refused.
    QTest::newRow("rounding out of range")
        << GroupRulesTexts{u"1"_s, u"0"_s, 4, {}, u"0"_s} << u"请选择价格取整方式."_s;
}

void TestPriceTitleRules::rulesFromTexts()
{
    QFETCH(GroupRulesTexts, texts);
    QFETCH(QString, error);

    const GroupRulesFromTexts read = GroupRulesOfTexts(texts);
    if (error.isEmpty()) {
        QCOMPARE(read.errorText, QString());
        // What the window shows again reads as the same rules.
        QCOMPARE(GroupRulesOfTexts(TextsOfGroupRules(read.rules)).rules, read.rules);
    } else {
        // Only the start must match; the full text is printed when it does not.
        QVERIFY2(read.errorText.startsWith(error), qPrintable(read.errorText));
    }
}

void TestPriceTitleRules::textsOfRules()
{
    // Blank lines are dropped, both CRLF and LF end a line, and the new word keeps its later '='.
    const GroupRulesFromTexts read =
        GroupRulesOfTexts({u"1.20"_s, u"-5.50"_s, int(PriceRounding::NinetyNine),
                           u"包邮 =\r\n\r\na=b=c\n"_s, u"60"_s});
    QCOMPARE(read.errorText, QString());
    // 1.20 is held as 12000 ten-thousandths and −5.50 as −550 cents.
    QCOMPARE(read.rules.factorTenThousandths, 12000);
    QCOMPARE(read.rules.addedCents, -550);
    QCOMPARE(read.rules.rounding, PriceRounding::NinetyNine);
    QCOMPARE(read.rules.titleReplacements,
             (QList<TitleReplacement>{{u"包邮 "_s, QString()}, {u"a"_s, u"b=c"_s}}));
    QCOMPARE(read.rules.maxTitleBytes, 60);
    // Shown back, the numbers lose their trailing zeros, and the lines are joined with LF only.
    QCOMPARE(TextsOfGroupRules(read.rules),
             (GroupRulesTexts{u"1.2"_s, u"-5.5"_s, int(PriceRounding::NinetyNine),
                              u"包邮 =\na=b=c"_s, u"60"_s}));
    // Empty rules give empty texts, the same texts an untouched window saves.
    QCOMPARE(TextsOfGroupRules(GroupRules{}), GroupRulesTexts{});
}

// Creates a QCoreApplication, not a GUI application, and runs every slot in order.
QTEST_GUILESS_MAIN(TestPriceTitleRules)
#include "tst_pricetitlerules.moc"
