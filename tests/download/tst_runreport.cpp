/*
 * Tests what a download run reports besides the package itself: the item ids a package already
 * holds, the run log and its records, the row remarks and end summary, the relay failure streak
 * and the progress clock. Most checks come in QtTest pairs: a _data slot builds rows, and the slot
 * of the same name fetches each row and compares it. Package cases write real files into a
 * QTemporaryDir, either through ExportCSV5_5 or as raw UTF-16 bytes, and read them back with
 * ReadPackageIds. Reading is therefore checked against the writer's own output and against
 * hand-made damage. Log and progress cases take fixed times from at(), so every expected string
 * and duration is exact.
 */
#include "download/packageids.h"
#include "download/packagelayout.h"
#include "download/packagewriter.h"
#include "download/runlog.h"
#include "download/runprogress.h"
#include "download/runreport.h"
#include "filesizelimit.h"
#include "readwholefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

// Registering these types lets QTest::addColumn and QFETCH carry them in data rows.
Q_DECLARE_METATYPE(PackageFormat)
Q_DECLARE_METATYPE(RunCounts)

namespace {

// Root of the shared test fixtures, taken from the ORVANE_DOWNLOAD_FIXTURES definition; the
// expected packages are under its packages folder.
const QString FixtureRoot = QStringLiteral(ORVANE_DOWNLOAD_FIXTURES);

// Raw bytes of the string's UTF-16 code units in the host's byte order, two bytes per unit, with
// no byte-order mark; callers add a mark when a case needs one.
QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Swaps the two bytes of every code unit, so each unit comes out in the opposite order from
// utf16(); the bound i + 1 < size keeps every swap inside a whole pair.
QByteArray utf16BigEndian(const QString &text)
{
    QByteArray bytes = utf16(text);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// Truncates any existing file, so an empty array gives an empty file, which the "empty file" row
// relies on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A QSet has no order, so ids are sorted before they are compared with the expected lists.
QStringList sorted(const QSet<QString> &ids)
{
    QStringList list(ids.cbegin(), ids.cend());
    list.sort();
    return list;
}

// An item line of `format` whose values carry what the writer leaves unescaped.
QString itemLine(PackageFormat format, const QString &id, const QString &title,
                 const QString &description =
                     u"<p class=\"\"a\"\">第一行\r\n第二行\t<img src=\"\"x.jpg\"\"></p>"_s)
{
    // Only these six columns are filled. The default description holds doubled quotes, a CR LF and
    // a TAB, none of which a reader may take as the end of a cell or a line.
    ItemRecord record;
    record[PackageColumn::Title] = title;
    record[PackageColumn::Description] = description;
    record[PackageColumn::Picture] = u"abc:1:0:|;"_s;
    record[PackageColumn::NumId] = id;
    record[PackageColumn::Price] = u"9.5"_s;
    record[PackageColumn::SellPromise] = u"1"_s; // the last cell of 5.5, never empty
    // BuildItemLine separates cells with ItemLineMarker rather than TABs; tabbed() turns the
    // marker into TABs.
    return BuildItemLine(record, format);
}

// The line as the writer puts it into the package.
QString tabbed(QString line)
{
    // replace() changes this by-value copy and returns it, so the caller's line stays as it was.
    return line.replace(QString::fromUtf16(ItemLineMarker), u"\t"_s);
}

// A short header whose num_id is the second column, as another writer may order it.
const QString OtherHeader = u"version 1.00\t\r\ntitle\tnum_id\tprice\r\n宝贝名称\t数字ID\t价格"_s;

// One fixed day where only the clock time varies, so log and remark timestamps are known in
// advance.
QDateTime at(int hour, int minute, int second)
{
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, second));
}

} // namespace

// What a download run reports besides the package: the ids the package holds, the run's log,
// the rows' remarks and the end summary, and the run's progress.
class TestRunReport : public QObject
{
    Q_OBJECT

private slots:
    // Each *_data slot fills the table that the slot of the same name reads, one row at a time.
    void packageIdsOfWrittenPackages_data();
    void packageIdsOfWrittenPackages();
    void packageIds_data();
    void packageIds();
    void packageIdsLeaveOutAnUnfinishedAppend();
    void packageIdsOfTheImportersPackages();

    void logRecords_data();
    void logRecords();
    void logAppendsRunAfterRun();
    void logThatCannotBeWrittenOnlySaysSo();
    void logWriteCutShortLeavesWholeRecords();

    void remarks_data();
    void remarks();
    void summary_data();
    void summary();
    void relayFailureStreak();

    void progress_data();
    void progress();
};

void TestRunReport::packageIdsOfWrittenPackages_data()
{
    QTest::addColumn<PackageFormat>("first");
    QTest::addColumn<PackageFormat>("then");
    // first is the format of the line that creates the package and its header; then is the format
    // of the three appended lines.
    QTest::newRow("5.5") << PackageFormat::V55 << PackageFormat::V55;
    QTest::newRow("5.6") << PackageFormat::V56 << PackageFormat::V56;
    QTest::newRow("5.6 lines under a 5.5 header") << PackageFormat::V55 << PackageFormat::V56;
}

void TestRunReport::packageIdsOfWrittenPackages()
{
    QFETCH(PackageFormat, first);
    QFETCH(PackageFormat, then);
    QTemporaryDir dir;
    const QString package = dir.filePath(u"包.csv"_s);
    // Titles with a TAB, a line break and quotes inside their quotes; a line without an id. (A
    // quote at a value's very end would read as a pair with the closing one.)
    QCOMPARE(ExportCSV5_5(itemLine(first, u"101"_s, u"纯棉\tT恤"_s), package, false, first),
             QString());
    // Passing true appends to the package the first call created; an empty returned string means
    // the write succeeded.
    QCOMPARE(
        ExportCSV5_5(itemLine(then, u"202"_s, u"两行\r\n标题 \"加厚\"款"_s), package, true, then),
        QString());
    // An item with an empty id, which must not appear among the ids read back.
    QCOMPARE(ExportCSV5_5(itemLine(then, QString(), u"无ID"_s), package, true, then), QString());
    // The spaces around this id are expected to be dropped, so it reads back as 303.
    QCOMPARE(ExportCSV5_5(itemLine(then, u" 303 "_s, u"末行"_s), package, true, then), QString());

    const QStringList expected{u"101"_s, u"202"_s, u"303"_s};
    // Every way the pieces may cut the text, down to one character a piece.
    for (const qint64 piece : {qint64(1) << 20, qint64(2), qint64(6), qint64(98)}) {
        const PackageIds read = ReadPackageIds(package, piece);
        QCOMPARE(read.error, QString());
        QCOMPARE(sorted(read.ids), expected);
    }

    // The project's own expected packages.
    for (const QString &name :
         {u"three_skus_then_pictures_5.5.csv"_s, u"three_skus_then_pictures_5.6.csv"_s}) {
        // With no piece size given, ReadPackageIds uses its default.
        const PackageIds read = ReadPackageIds(FixtureRoot + u"/packages/"_s + name);
        QCOMPARE(read.error, QString());
        QCOMPARE(sorted(read.ids), (QStringList{u"36123456789"_s, u"40987654321"_s}));
    }
}

void TestRunReport::packageIds_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("error");

    // The UTF-16 little-endian byte-order mark.
    const QByteArray mark("\xFF\xFE");
    // num_id is the second column here, so the reader has to find it by its header name rather
    // than at a fixed position.
    const QString lines = OtherHeader + u"\r\n\"a\"\t\"11\"\t1\r\n\"b\"\t22\t2"_s;
    QTest::newRow("byte-order mark")
        << mark + utf16(lines) << QStringList{u"11"_s, u"22"_s} << false;
    QTest::newRow("no byte-order mark") << utf16(lines) << QStringList{u"11"_s, u"22"_s} << false;
    // A big-endian mark followed by byte-swapped text must give the same ids as the little-endian
    // rows.
    QTest::newRow("big-endian mark")
        << QByteArray("\xFE\xFF") + utf16BigEndian(lines) << QStringList{u"11"_s, u"22"_s} << false;
    QTest::newRow("LF line ends, one at the end")
        << mark + utf16(QString(lines).replace(u"\r\n"_s, u"\n"_s) + u"\n"_s)
        << QStringList{u"11"_s, u"22"_s} << false;
    QTest::newRow("line break and TAB in a quoted cell before the id")
        << mark + utf16(OtherHeader + u"\r\n\"a\r\n\tb\"\t\"33\"\t1\r\n\"c\"\t\"44\"\t\"\""_s)
        << QStringList{u"33"_s, u"44"_s} << false;
    QTest::newRow("doubled quotes inside a value")
        << mark + utf16(OtherHeader + u"\r\n\"a\"\"b\"\"\"\t\"55\"\t1"_s) << QStringList{u"55"_s}
        << false;
    // A pair of quotes is a quote of the value, even before a line end or a TAB.
    for (const QString &after : {u"\r\n"_s, u"\n"_s, u"\t"_s}) {
        const QString line = itemLine(PackageFormat::V55, u"808"_s, u"t"_s,
                                      u"<p a=\"\"b\"\""_s + after + u"x\ty</p>"_s);
        QTest::addRow("quote pair before %s in the description",
                      after == u"\t" ? "a TAB" : (after == u"\n" ? "an LF" : "a CR LF"))
            << mark + utf16(PackageHeader(PackageFormat::V55) + u"\r\n"_s + tabbed(line))
            << QStringList{u"808"_s} << false;
    }
    // Only digit strings count as ids: x1, "1 2" and -3 are all dropped, and no error is raised.
    QTest::newRow("ids that are no number")
        << mark + utf16(OtherHeader + u"\r\n\"a\"\tx1\t1\r\n\"b\"\t\"1 2\"\t2\r\n\"c\"\t-3\t3"_s)
        << QStringList() << false;
    // An empty id cell, a one-cell line and a blank line are all passed over, and the later line
    // with 66 still counts.
    QTest::newRow("lines without an id")
        << mark + utf16(OtherHeader + u"\r\n\"a\"\t\"\"\t1\r\n\"short line\"\r\n\r\n\"b\"\t66\t2"_s)
        << QStringList{u"66"_s} << false;
    // A line the writer left unfinished: its item is not in the package, whatever of it is
    // there. Only a line with every cell, its last one closed, counts.
    QTest::newRow("last line cut short after its id")
        << mark + utf16(OtherHeader + u"\r\n\"a\"\t\"77\"\t\"unfinis"_s) << QStringList() << false;
    // Here the id cell is complete but the line still lacks its last cell, so 77 is left out.
    QTest::newRow("last line cut right after the TAB behind its id")
        << mark + utf16(OtherHeader + u"\r\n\"a\"\t\"77\"\t"_s) << QStringList() << false;
    QTest::newRow("last line cut in its id")
        << mark + utf16(OtherHeader + u"\r\n\"a\"\t\"7"_s) << QStringList() << false;
    // The same line with its last cell closed is whole, so 77 counts.
    QTest::newRow("last line whole, its last cell quoted")
        << mark + utf16(OtherHeader + u"\r\n\"a\"\t\"77\"\t\"1\""_s) << QStringList{u"77"_s}
        << false;
    // A line with more cells than the header is dropped, and the next line is still read.
    QTest::newRow("a line with a cell too many")
        << mark + utf16(OtherHeader + u"\r\n\"a\"\t\"77\"\t1\t2\r\n\"b\"\t78\t1"_s)
        << QStringList{u"78"_s} << false;
    {
        // A 5.5 package whose last line stops after its num_id cell.
        const QString whole = tabbed(itemLine(PackageFormat::V55, u"101"_s, u"a"_s));
        const QString cut = tabbed(itemLine(PackageFormat::V55, u"202"_s, u"b"_s));
        // 5 is the length of "202" with its quotes, so upToId ends right after the closing quote
        // of the id cell.
        const QString upToId = cut.left(cut.indexOf(u"\"202\""_s) + 5);
        // Adds 0, 1 and 3 characters after the id. None of these completes the line, so only 101
        // is read.
        for (const QString &end : {upToId, upToId + u"\t"_s, upToId + u"\t0\t"_s})
            QTest::addRow("5.5 line cut after its id, %d more", int(end.size() - upToId.size()))
                << mark + utf16(PackageHeader(PackageFormat::V55) + u"\r\n"_s + whole + u"\r\n"_s +
                                end)
                << QStringList{u"101"_s} << false;
    }
    // A header alone, an empty file and a lone byte-order mark each give no ids and no error.
    QTest::newRow("header only") << mark + utf16(OtherHeader) << QStringList() << false;
    QTest::newRow("empty file") << QByteArray("") << QStringList() << false;
    QTest::newRow("byte-order mark only") << mark << QStringList() << false;
    // A header without num_id and text that is not laid out as a package are the two error rows;
    // packageIds() then checks that the message names num_id.
    QTest::newRow("no num_id in the header")
        << mark + utf16(u"version 1.00\r\ntitle\tid\r\n宝贝名称\tID\r\n\"a\"\t88"_s)
        << QStringList() << true;
    QTest::newRow("not a package")
        << QByteArray("plain,text\nwith,lines\n") << QStringList() << true;
}

void TestRunReport::packageIds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, ids);
    QFETCH(bool, error);

    QTemporaryDir dir;
    const QString package = dir.filePath(u"包.csv"_s);
    // Every row is read with the default piece size.
    writeFile(package, bytes);
    const PackageIds read = ReadPackageIds(package);
    QCOMPARE(sorted(read.ids), ids);
    QCOMPARE(!read.error.isEmpty(), error);
    if (error)
        QVERIFY(read.error.contains(u"num_id"_s));

    // A missing file holds nothing and is no error; a folder is one.
    const PackageIds missing = ReadPackageIds(dir.filePath(u"没有.csv"_s));
    QVERIFY(missing.ids.isEmpty());
    QCOMPARE(missing.error, QString());
    // A directory with a .csv name is an error, and the message ends with a fixed phrase.
    QVERIFY(QDir(dir.path()).mkdir(u"folder.csv"_s));
    const PackageIds folder = ReadPackageIds(dir.filePath(u"folder.csv"_s));
    QVERIFY(folder.ids.isEmpty());
    QVERIFY(folder.error.endsWith(u"不是一个普通文件"_s));
}

void TestRunReport::packageIdsLeaveOutAnUnfinishedAppend()
{
    // A program killed in the middle of an append left part of a line, its id whole: the next
    // append cuts it off, so its item is not in the package.
    QTemporaryDir dir;
    const QString package = dir.filePath(u"包.csv"_s);
    QCOMPARE(ExportCSV5_5(itemLine(PackageFormat::V55, u"101"_s, u"a"_s), package, false,
                          PackageFormat::V55),
             QString());
    // After RecordPackageSize, bytes added by anything other than the writer are reported by
    // UnfinishedAppendStart as starting at the recorded size, as the check below shows.
    QCOMPARE(RecordPackageSize(package), QString());
    // A tabbed 202 line cut to its first 400 characters; the check below confirms the cut falls
    // after the quoted id.
    const QString torn = itemLine(PackageFormat::V55, u"202"_s, u"b"_s)
                             .replace(QString::fromUtf16(ItemLineMarker), u"\t"_s)
                             .left(400);
    {
        QFile file(package);
        QVERIFY(file.open(QIODevice::Append));
        file.write(utf16(u"\r\n"_s + torn));
    }
    QVERIFY(torn.contains(u"\"202\""_s));
    // The expected start is the file size minus the appended bytes. Those are CR LF plus torn at
    // two UTF-16 bytes per character, so 2 × (torn.size() + 2).
    QCOMPARE(UnfinishedAppendStart(package), QFileInfo(package).size() - 2 * (torn.size() + 2));
    QCOMPARE(sorted(ReadPackageIds(package).ids), QStringList{u"101"_s});

    // The next append cuts it; then the journal is gone and the whole package counts.
    QCOMPARE(ExportCSV5_5(itemLine(PackageFormat::V55, u"303"_s, u"c"_s), package, true,
                          PackageFormat::V55),
             QString());
    // -1 means no unfinished append is pending.
    QCOMPARE(UnfinishedAppendStart(package), -1);
    QCOMPARE(sorted(ReadPackageIds(package).ids), (QStringList{u"101"_s, u"303"_s}));
}

void TestRunReport::packageIdsOfTheImportersPackages()
{
    // The listing tool's own packages: LF line ends, bare ids, columns of later versions.
    const QDir reference(QStringLiteral(ORVANE_REFERENCE_PACKAGES));
    // Reference packages come from the ORVANE_REFERENCE_PACKAGES directory; the test is skipped
    // where that directory holds no .csv file.
    const QStringList packages = reference.entryList({u"*.csv"_s}, QDir::Files);
    if (packages.isEmpty())
        QSKIP("no reference packages here");
    for (const QString &package : packages) {
        const PackageIds read = ReadPackageIds(reference.filePath(package));
        QCOMPARE(read.error, QString());
        // Each reference package holds a single item whose id is 0.
        QCOMPARE(sorted(read.ids), QStringList{u"0"_s});
    }
}

void TestRunReport::logRecords_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("expected");

    const QDateTime now = at(20, 1, 2);
    // Fields not set here keep RunLogStart's defaults. This row's expected text shows them as the
    // 5.5 format, no page price, and yes for the three choices after that.
    RunLogStart start;
    start.packageFile = u"/a/包.csv"_s;
    start.rowCount = 6;
    start.write = PackageWriteChoice::Append;
    start.continuePastFailure = true;
    // The path is shown with native separators, and every value after the timestamp is a
    // TAB-separated cell.
    QTest::newRow("start")
        << RunLogStartRecord(now, start)
        << u"2026-12-14 20:01:02\t开始下载\t数据包: %1\t宝贝: 6 个\t写入: 追加\t格式: 5.5版本\t"
           "采用页面价格: 否\t宝贝描述中图片自动转成本地图片: 是\t自动去除原宝贝描述超链接: 是\t"
           "下载失败时继续下一个宝贝: 是\t追加时跳过已在数据包中的宝贝: 是"_s.arg(
               QDir::toNativeSeparators(u"/a/包.csv"_s));
    // Every field the first row showed is flipped, so both renderings of each choice are checked.
    start.write = PackageWriteChoice::Create;
    start.version56 = true;
    start.pagePrice = true;
    start.descLocal = false;
    start.clearLink = false;
    start.continuePastFailure = false;
    start.skipPackagedItems = false;
    QTest::newRow("start, every choice the other way")
        << RunLogStartRecord(now, start)
        << u"2026-12-14 20:01:02\t开始下载\t数据包: %1\t宝贝: 6 个\t写入: 新建\t格式: 5.6版本\t"
           "采用页面价格: 是\t宝贝描述中图片自动转成本地图片: 否\t自动去除原宝贝描述超链接: 否\t"
           "下载失败时继续下一个宝贝: 否\t追加时跳过已在数据包中的宝贝: 否"_s.arg(
               QDir::toNativeSeparators(u"/a/包.csv"_s));
    // With an empty note the record ends after the title, with no trailing TAB.
    QTest::newRow("done") << RunLogRowRecord(now, u"101"_s, u"纯棉T恤"_s, RunRowOutcome::Done, {})
                          << u"2026-12-14 20:01:02\t完成\t101\t纯棉T恤"_s;
    QTest::newRow("done, pictures failed")
        << RunLogRowRecord(now, u"101"_s, u"纯棉T恤"_s, RunRowOutcome::Done, u"图片失败 2"_s)
        << u"2026-12-14 20:01:02\t完成\t101\t纯棉T恤\t图片失败 2"_s;
    // Each CR LF, TAB, LF and U+2028 in a value becomes one space; CR LF counts as one break. The
    // LF followed by U+2028 therefore leaves two spaces before x.
    QTest::newRow("failed, breaks and TABs in the values")
        << RunLogRowRecord(now, u"102"_s, u"两行\r\n标题\t加厚\n\u2028x"_s, RunRowOutcome::Failed,
                           u"下载失败.\r\n错误原因: Connection refused"_s)
        << u"2026-12-14 20:01:02\t失败\t102\t两行 标题 加厚  x\t下载失败. 错误原因: Connection refused"_s;
    QTest::newRow("skipped") << RunLogRowRecord(now, u"103"_s, u"短裤"_s, RunRowOutcome::Skipped,
                                                u"已在数据包中"_s)
                             << u"2026-12-14 20:01:02\t跳过\t103\t短裤\t已在数据包中"_s;
    // A missing title leaves an empty cell, so two TABs follow each other.
    QTest::newRow("row without a title")
        << RunLogRowRecord(now, u"104"_s, QString(), RunRowOutcome::Failed, u"超时"_s)
        << u"2026-12-14 20:01:02\t失败\t104\t\t超时"_s;
    // The error's trailing CR LF becomes one trailing space rather than being trimmed.
    QTest::newRow("picture")
        << RunLogPictureRecord(now, u"101"_s, u"http://img.example/1.jpg"_s,
                               u"Connection refused\r\n"_s)
        << u"2026-12-14 20:01:02\t图片失败\t101\thttp://img.example/1.jpg\tConnection refused "_s;
    // The count follows the summary format tested below: 6 is 4 plus 2, and the picture failures
    // are not added.
    QTest::newRow("end")
        << RunLogEndRecord(now, RunCounts{4, 2, 2, 0, {}})
        << u"2026-12-14 20:01:02\t结束\t本次共下载 6 个宝贝: 成功 4 个, 失败 2 个, "
           "图片失败 2 张."_s;
    // A stop reason goes into one more cell after the summary.
    QTest::newRow("end, stopped") << RunLogEndRecord(now, RunCounts{1, 0, 0, 0, {}}, u"已取消"_s)
                                  << u"2026-12-14 20:01:02\t结束\t本次共下载 1 个宝贝.\t已取消"_s;
}

void TestRunReport::logRecords()
{
    QFETCH(QString, record);
    QFETCH(QString, expected);
    QCOMPARE(record, expected);
}

void TestRunReport::logAppendsRunAfterRun()
{
    QTemporaryDir dir;
    const QString package = dir.filePath(u"包.csv"_s);
    QCOMPARE(RunLogPath(package), package + u".log"_s);
    RunLogStart start;
    start.packageFile = package;
    start.rowCount = 1;
    QStringList expected;
    // Each pass opens a new RunLog on the same package, the way a later run would.
    for (int run = 0; run < 2; ++run) {
        RunLog log(package);
        QCOMPARE(log.path(), package + u".log"_s);
        log.start(at(20, run, 0), start);
        // The title holds a CR LF, and the expected record holds a space in its place.
        log.row(at(20, run, 1), u"101"_s, u"标题\r\n第二行"_s, RunRowOutcome::Done);
        log.end(at(20, run, 2), RunCounts{1, 0, 0, 0, {}});
        // An empty takeError means every record reached the file.
        QCOMPARE(log.takeError(), QString());
        expected << RunLogStartRecord(at(20, run, 0), start)
                 << RunLogRowRecord(at(20, run, 1), u"101"_s, u"标题 第二行"_s, RunRowOutcome::Done,
                                    {})
                 << RunLogEndRecord(at(20, run, 2), RunCounts{1, 0, 0, 0, {}});
    }
    // The file holds both runs in order, as UTF-8, with each record closed by CR LF; the second
    // run did not overwrite the first.
    QCOMPARE(ReadWholeFile(package + u".log"_s), (expected.join(u"\r\n"_s) + u"\r\n"_s).toUtf8());
    QVERIFY(!QFileInfo::exists(package)); // the log makes no package
}

void TestRunReport::logThatCannotBeWrittenOnlySaysSo()
{
    QTemporaryDir dir;
    const QString package = dir.filePath(u"包.csv"_s);
    // Two ways the log cannot be written: a directory sits at the log path, or the package's
    // folder does not exist.
    for (const bool folder : {true, false}) {
        const QString where = folder ? package : dir.filePath(u"没有/包.csv"_s);
        if (folder)
            QVERIFY(QDir().mkdir(RunLogPath(package)));
        RunLog log(where);
        // A default RunLogStart is enough, since only the writing is meant to fail.
        log.start(at(20, 0, 0), RunLogStart{});
        log.row(at(20, 0, 1), u"101"_s, u"a"_s, RunRowOutcome::Done);
        const QString error = log.takeError();
        // The message names the log's path in native form.
        QVERIFY(error.startsWith(u"下载日志\""_s + QDir::toNativeSeparators(RunLogPath(where)) +
                                 u"\"写入失败,错误:"_s));
        // Said once; the later records are tried and fail silently.
        log.end(at(20, 0, 2), RunCounts{});
        QCOMPARE(log.takeError(), QString());
    }
    // Nothing was written into the directory, the missing folder was not created, and the log
    // directory is the only entry left.
    QVERIFY(QFileInfo(RunLogPath(package)).isDir());
    QVERIFY(QDir(RunLogPath(package)).isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath(u"没有"_s)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{u"包.csv.log"_s});
}

void TestRunReport::logWriteCutShortLeavesWholeRecords()
{
    QTemporaryDir dir;
    const QString package = dir.filePath(u"包.csv"_s);
    const QString log = RunLogPath(package);
    const QString first = RunLogRowRecord(at(20, 0, 1), u"101"_s, u"a"_s, RunRowOutcome::Done, {});
    // The title repeated 20 times makes this record longer than the 30 spare bytes allowed below.
    const QString second = RunLogRowRecord(at(20, 0, 2), u"102"_s, u"很长的标题"_s.repeated(20),
                                           RunRowOutcome::Failed, u"超时"_s);
    QCOMPARE(AppendRunLogRecord(log, first), QString());
    const QByteArray before = ReadWholeFile(log);
    {
        // The disk fills up in the middle of the second record.
        FileSizeLimit full(rlim_t(before.size() + 30));
        // The append fails and returns an error message.
        QVERIFY(!AppendRunLogRecord(log, second).isEmpty());
    }
    // The failed append leaves the file exactly as it was, so no partial record sits in front of
    // later ones.
    QCOMPARE(ReadWholeFile(log), before);
    // Once the limit's scope has ended, the same record appends normally.
    QCOMPARE(AppendRunLogRecord(log, second), QString());
    QCOMPARE(ReadWholeFile(log), (first + u"\r\n"_s + second + u"\r\n"_s).toUtf8());
}

void TestRunReport::remarks_data()
{
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("expected");
    const QDateTime now = at(9, 5, 7);
    // Unlike log records, remarks remove breaks rather than turn them into spaces: the two
    // sentences join with no space and the trailing LF disappears.
    QTest::newRow("failed") << FailedRemark(now, u"下载失败.\r\n错误原因: Connection refused\n"_s)
                            << u"失败-2026:12:14 09:05:07 下载失败.错误原因: Connection refused"_s;
    // With 0 picture failures, the remark is just the outcome and the timestamp.
    QTest::newRow("done") << DoneRemark(now, 0) << u"完成-2026:12:14 09:05:07"_s;
    QTest::newRow("done, pictures failed")
        << DoneRemark(now, 2) << u"完成-2026:12:14 09:05:07 (图片失败 2)"_s;
    // A row skipped as already packaged reads as done, with a note in brackets.
    QTest::newRow("already in the package")
        << AlreadyPackagedRemark(now) << u"完成-2026:12:14 09:05:07 (已在数据包中)"_s;
}

void TestRunReport::remarks()
{
    QFETCH(QString, remark);
    QFETCH(QString, expected);
    QCOMPARE(remark, expected);
}

void TestRunReport::summary_data()
{
    QTest::addColumn<RunCounts>("counts");
    QTest::addColumn<QString>("expected");
    // The downloaded count is the first two fields added together, 117 + 3 = 120; the third field,
    // picture failures, is reported on its own.
    QTest::newRow("failures") << RunCounts{117, 3, 5, 0, {}}
                              << u"本次共下载 120 个宝贝: 成功 117 个, 失败 3 个, 图片失败 5 张."_s;
    QTest::newRow("only pictures failed")
        << RunCounts{4, 0, 1, 0, {}}
        << u"本次共下载 4 个宝贝: 成功 4 个, 失败 0 个, 图片失败 1 张."_s;
    // The short form is used only when every count but the first is zero.
    QTest::newRow("nothing failed") << RunCounts{120, 0, 0, 0, {}} << u"本次共下载 120 个宝贝."_s;
    // Rows left out were not downloaded: they are named on their own.
    QTest::newRow("some already in the package")
        << RunCounts{2, 0, 0, 3, {}}
        << u"本次共下载 2 个宝贝: 成功 2 个, 失败 0 个, 图片失败 0 张, 跳过已在数据包中的 3 个."_s;
    // 3 + 1 = 4 downloaded, and the 2 skipped rows are named separately.
    QTest::newRow("failures and some already in the package")
        << RunCounts{3, 1, 0, 2, {}}
        << u"本次共下载 4 个宝贝: 成功 3 个, 失败 1 个, 图片失败 0 张, 跳过已在数据包中的 2 个."_s;
    // Even when nothing was downloaded, skipped rows still produce the long form.
    QTest::newRow("every row already in the package")
        << RunCounts{0, 0, 0, 3, {}}
        << u"本次共下载 0 个宝贝: 成功 0 个, 失败 0 个, 图片失败 0 张, 跳过已在数据包中的 3 个."_s;
}

void TestRunReport::summary()
{
    QFETCH(RunCounts, counts);
    QFETCH(QString, expected);
    QCOMPARE(RunSummary(counts), expected);
    // The end question is the summary, then CR LF, then a fixed question.
    QCOMPARE(RunEndQuestion(counts),
             expected + u"\r\n完成下载并生成淘宝助理数据包.现在是否要打开文件位置?"_s);
}

void TestRunReport::relayFailureStreak()
{
    // Four failures, an answer, four more: the relay is up. The fifth in a row stops the run.
    RelayFailureStreak streak;
    for (int round = 0; round < 2; ++round) {
        // failed() returns true once the run must stop; in each round the first four calls return
        // false.
        for (int failure = 0; failure < 4; ++failure)
            QVERIFY(!streak.failed());
        // answered() after the first round clears the streak.
        if (round == 0)
            streak.answered();
    }
    // The streak is 4 after the second round, so the next failure is the fifth in a row.
    QCOMPARE(streak.count(), 4);
    QVERIFY(streak.failed());
}

void TestRunReport::progress_data()
{
    QTest::addColumn<int>("total");
    // When each row was done; a row left out as already in the package at -time.
    QTest::addColumn<QList<qint64>>("rowsDoneAt");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("shownTotal");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("remaining");

    // Times are milliseconds since the run's start, and elapsed equals now in every row.
    QTest::newRow("no row done: no estimate")
        << 10 << QList<qint64>{} << 4000LL << 0 << 10 << 4000LL << -1LL;
    // The mean is 3000 / 3 = 1000 ms per row, and 7 rows left give 7000.
    QTest::newRow("mean of three rows")
        << 10 << QList<qint64>{1000, 2500, 3000} << 3000LL << 3 << 10 << 3000LL << 7000LL;
    // 600 ms into the fourth row, remaining is 7000 − 600 = 6400.
    QTest::newRow("the row under way counts down")
        << 10 << QList<qint64>{1000, 2500, 3000} << 3600LL << 3 << 10 << 3600LL << 6400LL;
    // 6000 ms into the fourth row, the deduction stops at one mean, so the estimate is 7000 − 1000
    // = 6000.
    QTest::newRow("a slow row takes at most one mean off")
        << 10 << QList<qint64>{1000, 2500, 3000} << 9000LL << 3 << 10 << 9000LL << 6000LL;
    // With every row done, remaining is 0 even though time goes on.
    QTest::newRow("every row done")
        << 2 << QList<qint64>{1000, 2000} << 2500LL << 2 << 2 << 2500LL << 0LL;
    // Two rows done against a total of 1: the shown total rises to the done count.
    QTest::newRow("rows checked during the run")
        << 1 << QList<qint64>{1000, 2000} << 2000LL << 2 << 2 << 2000LL << 0LL;
    // The mean is 3001 / 3 ≈ 1000.3, and the one row left gives 1000, with the fraction dropped.
    QTest::newRow("uneven mean") << 4 << QList<qint64>{1000, 2000, 3001} << 3001LL << 3 << 4
                                 << 3001LL << 1000LL;
    // Rows left out take no time: the mean is that of the rows the relay was asked for.
    QTest::newRow("a chain of left-out rows, then one asked for")
        << 10 << QList<qint64>{-10, -20, -30, 2030} << 2030LL << 4 << 10 << 2030LL << 12000LL;
    // In the chain row above, the one asked-for row took 2030 − 30 = 2000, and 6 rows left give
    // 12000. Here no row was asked for, so there is no mean and the estimate is -1.
    QTest::newRow("only left-out rows: no estimate")
        << 10 << QList<qint64>{-10, -20} << 500LL << 2 << 10 << 500LL << -1LL;
    // Asked-for time is 1000 before the skip plus 2010 − 1010 = 1000 after it, a mean of 1000 over
    // 2 rows; 2 rows left give 2000.
    QTest::newRow("a left-out row between two asked for")
        << 5 << QList<qint64>{1000, -1010, 2010} << 2010LL << 3 << 5 << 2010LL << 2000LL;
    // Every row is done even though none was asked for, so remaining is 0 rather than -1.
    QTest::newRow("every row left out")
        << 2 << QList<qint64>{-5, -6} << 7LL << 2 << 2 << 7LL << 0LL;
}

void TestRunReport::progress()
{
    QFETCH(int, total);
    QFETCH(QList<qint64>, rowsDoneAt);
    QFETCH(qint64, now);

    // Row by row, and from the run's counts as the window passes them on.
    RunProgressClock clock;
    RunProgressClock fromCounts;
    clock.start(total);
    fromCounts.start(total);
    RunCounts counts;
    for (const qint64 doneAt : std::as_const(rowsDoneAt)) {
        if (doneAt < 0) {
            // A negative entry marks a skipped row, and its time is passed as a positive value.
            clock.rowSkipped(-doneAt);
            ++counts.skipped;
        } else {
            clock.rowDone(doneAt);
            ++counts.written;
        }
        // Passes the time of the latest row, whatever its kind, with the counts so far.
        fromCounts.rowsDone(qAbs(doneAt), counts);
    }
    // Both clocks are copied into the list and each is asked at the same now.
    for (const RunProgressClock &which : {clock, fromCounts}) {
        const RunProgress progress = which.at(now);
        QTEST(progress.done, "done");
        QTEST(progress.total, "shownTotal");
        QTEST(progress.elapsedMs, "elapsed");
        QTEST(progress.remainingMs, "remaining");
    }
}

// Runs the test slots without a GUI application object.
QTEST_GUILESS_MAIN(TestRunReport)
#include "tst_runreport.moc"
