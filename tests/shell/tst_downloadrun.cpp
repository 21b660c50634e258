// A seller's download run through the main window, against a loopback relay that checks each
// request's signature and answers from fixture files, and a picture server.

#include "closedport.h"
#include "download/itempictures.h"
#include "download/packageids.h"
#include "download/packagelayout.h"
#include "downloadrunfixture.h"
#include "filesizelimit.h"
#include "nulldevice.h"
#include "packagerecords.h"

#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Shows the window and waits, as a seller does, until 开始下载 can be pressed: the relay's
// address is known. The list may be in before it.
void Start(Fixture &f, bool version56 = false, bool descLocal = false)
{
    f.start(version56, descLocal);
    QTRY_VERIFY_WITH_TIMEOUT(f.window->relayHostKnown(), 10000);
}

bool quotaAskedAfterRelay(const QList<TestHttpServer::Request> &requests)
{
    bool relayAsked = false;
    for (const TestHttpServer::Request &request : requests) {
        relayAsked = relayAsked || request.path == u"/openapi/getdata.aspx"_s;
        if (relayAsked && request.path == u"/Orvane/getflow.asp"_s)
            return true;
    }
    return false;
}

int requestsFor(const TestHttpServer &server, const QString &path)
{
    return int(std::count_if(server.requests().cbegin(), server.requests().cend(),
                             [&](const TestHttpServer::Request &r) { return r.path == path; }));
}

// The start-up quota request has been answered: the refresh after the run's relay answer is a
// request of its own then, not left to the one under way.
void waitForTheStartupQuota(const Fixture &f)
{
    QTRY_VERIFY(requestsFor(f.server, u"/Orvane/getflow.asp"_s) > 0);
    QTRY_VERIFY(f.find<QPushButton>(u"_PanelFlow"_s)->text() != u"Loading..."_s);
}

// Only finished pictures in the folder: no temporary file of a fetch under way.
bool onlyPictures(const QDir &folder)
{
    const QStringList files = folder.entryList(QDir::Files);
    return std::all_of(files.cbegin(), files.cend(),
                       [](const QString &file) { return file.endsWith(u".tbi"_s); });
}

// The package of one item (36123456789) in the 5.6 layout.
QByteArray OnePackage()
{
    const QByteArray package = ReadWholeFile(Packages + u"three_skus_then_pictures_5.6.csv"_s);
    return package.left(package.lastIndexOf(QByteArray("\r\0\n\0", 4)));
}

const QString EndQuestion = u"完成下载并生成淘宝助理数据包.现在是否要打开文件位置?"_s;

// The records of the run log beside `package`, each without its time stamp, which is checked.
QStringList LogRecords(const QString &package)
{
    static const QRegularExpression stamp(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t"_s);
    QStringList records = QString::fromUtf8(ReadWholeFile(package + u".log"_s)).split(u"\r\n"_s);
    if (records.constLast().isEmpty())
        records.removeLast();
    for (QString &record : records) {
        if (!stamp.match(record).hasMatch())
            return {u"no time stamp: "_s + record};
        record.remove(0, 20);
    }
    return records;
}

// The item ids of the package's lines, in order (5.5 layout).
QStringList PackageIdsInOrder(const QString &package)
{
    QStringList ids;
    const qsizetype column = PackageColumns(PackageFormat::V55).indexOf(PackageColumn::NumId);
    const QList<QStringList> records = PackageRecords(ReadWholeFile(package));
    for (qsizetype i = 3; i < records.size(); ++i)
        ids.append(records.at(i).at(column));
    return ids;
}

// Six items; while `failing` holds, the relay fails the second with an error answer and lets
// the fourth run past the run's deadline, and two pictures of the fifth cannot be had.
const QList<QPair<QString, QString>> SixItems{{u"9001"_s, SkuItem},     {u"9002"_s, SkuItem},
                                              {u"9003"_s, SkuItem},     {u"9004"_s, SkuItem},
                                              {u"9005"_s, PictureItem}, {u"9006"_s, SkuItem}};

void FailSomeOfSix(Fixture &f, const bool &failing)
{
    TestHttpServer::Response gone;
    gone.status = 404;
    gone.body = "no such picture";
    f.server.serve(u"/bao/uploaded/i2/p2.jpg"_s, gone); // and q.jpg is missing
    f.server.answer(u"/openapi/getdata.aspx"_s, [&f, &failing](const TestHttpServer::Request &r) {
        f.relayBodies.append(r.body);
        const QString id = BodyValue(r.body, "num_iid");
        TestHttpServer::Response response;
        response.contentType = "text/xml;charset=utf-8";
        if (failing && id == u"9002"_s) {
            response.body = FixtureAnswer(u"error_missing_arguments.xml"_s);
            return response;
        }
        response.body = f.itemAnswer(id);
        if (failing && id == u"9004"_s)
            response.delayMs = 3000;
        return response;
    });
}

} // namespace

class TestDownloadRun : public QObject
{
    Q_OBJECT

private slots:
    void runWritesPackageStoreAndPictures_data();
    void runWritesPackageStoreAndPictures();
    void descriptionPicturesAreLocal();
    void startChecks_data();
    void startChecks();
    void existingPackage_data();
    void existingPackage();
    void relayFailureEndsRun_data();
    void relayFailureEndsRun();
    void rowWithoutAnIdIsNotRequested();
    void appendingOverTwoRunsKeepsEveryLine_data();
    void appendingOverTwoRunsKeepsEveryLine();
    void cancelInTheMiddleOfARow();
    void cancelWhileTheQuotaIsAskedFor();
    void goingOnPastFailedItems();
    void failedItemStopsTheRunAsDesigned();
    void relayDownStopsARunThatGoesOn();
    void errorAnswersDoNotStopARunThatGoesOn();
    void appendLeavesOutItemsThePackageHolds();
    void appendWritesAnItemWhoseLineWasCutShort();
    void appendToAPackageWhoseIdsCannotBeRead();
    void progressPanelShowsRowsAndTimes();
    void logThatCannotBeWritten();
    void closingTheWindowStopsTheRun_data();
    void closingTheWindowStopsTheRun();
    void packageThatCannotBeWritten();
    void storeUpdateFailureEndsRun();
    void choosingThePackagePath();
};

void TestDownloadRun::runWritesPackageStoreAndPictures_data()
{
    QTest::addColumn<bool>("version56");
    QTest::addColumn<QString>("expected");
    QTest::newRow("5.5") << false << u"three_skus_then_pictures_5.5.csv"_s;
    QTest::newRow("5.6") << true << u"three_skus_then_pictures_5.6.csv"_s;
}

void TestDownloadRun::runWritesPackageStoreAndPictures()
{
    QFETCH(bool, version56);
    QFETCH(QString, expected);

    // The ids the expected packages hold.
    Fixture f({{u"36123456789"_s, SkuItem}, {u"40987654321"_s, PictureItem}});
    Start(f, version56);
    QStringList remarks;
    QObject::connect(f.model(), &QAbstractItemModel::dataChanged, f.model(),
                     [&](const QModelIndex &from) {
                         const QString remark = f.model()->row(from.row()).remark;
                         if (remarks.value(remarks.size() - 1) != remark)
                             remarks.append(remark);
                     });
    f.window->findChild<QPlainTextEdit *>(u"_Debug"_s)->show();

    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes); // start
    prompt.answerNext(Prompt::Answer::No);  // open the folder
    f.clickStart();
    QVERIFY(f.busy());
    f.clickStart(); // a second click while the run is at work asks nothing and starts nothing
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

    QCOMPARE(ReadWholeFile(f.package()), ReadWholeFile(Packages + expected));
    QCOMPARE(f.captionsAtRequest, QStringList({u"正在处理中...(1/2)"_s, u"正在处理中...(2/2)"_s}));
    // The second item's property picture is missing.
    QCOMPARE(prompt.last().text,
             u"本次共下载 2 个宝贝: 成功 2 个, 失败 0 个, 图片失败 1 张.\r\n"_s + EndQuestion);
    QCOMPARE(prompt.shown().size(), 2);

    // The requests: signed, with the encoded account code, the version and the shop kind.
    QCOMPARE(f.relayBodies.size(), 2);
    QCOMPARE(BodyValue(f.relayBodies.at(0), "codeid"), u"acct%209"_s);
    QCOMPARE(BodyValue(f.relayBodies.at(0), "tmortb"), u"TB"_s);
    QCOMPARE(BodyValue(f.relayBodies.at(1), "tmortb"), u"TM"_s);
    QCOMPARE(BodyValue(f.relayBodies.at(1), "lqversion"), u"2.10.0.3"_s);
    const QString debug = f.window->findChild<QPlainTextEdit *>(u"_Debug"_s)->toPlainText();
    QVERIFY(debug.contains(u"codeid=****"_s));
    QVERIFY(!debug.contains(u"acct"_s));

    // Both rows are downloaded, in the list and in the store.
    for (int row = 0; row < 2; ++row) {
        QVERIFY(!f.model()->row(row).checked);
        QCOMPARE(f.model()->row(row).status, SourceRow::Downloaded);
        QVERIFY(f.model()->row(row).remark.startsWith(u"完成-"_s));
    }
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"10|完成-"_s}));
    QVERIFY(remarks.contains(u"完成下载,正在保存中..."_s));
    QVERIFY(remarks.contains(u"正在下载中...属性图片1(0/0) 属性图片2(0/0) "_s));
    QVERIFY(remarks.contains(u"正在下载中...属性图片1(2/2) 属性图片2(1/1) "_s));

    // The pictures of the second item: two item pictures (one asked for over https), its
    // property picture missing; nothing half-written beside them.
    QDir pictures(f.packageFolder + u"/pkg"_s);
    const QStringList files = pictures.entryList(QDir::Files);
    QCOMPARE(files.size(), 2);
    for (const QString &file : files) {
        QVERIFY(file.endsWith(u".tbi"_s));
        QVERIFY(ReadWholeFile(pictures.filePath(file)).startsWith("picture /bao/uploaded/i"));
    }
}

void TestDownloadRun::descriptionPicturesAreLocal()
{
    Fixture f({{u"1003"_s, DescriptionItem}});
    TestHttpServer::Response stalls;
    stalls.body = "never in time";
    stalls.delayMs = 3000;
    f.server.serve(u"/d/raw.jpg"_s, stalls);
    Start(f, true, true);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::No);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

    const QDir desc(f.packageFolder + u"/pkg_DESC"_s);
    const QStringList files = desc.entryList(QDir::Files);
    QVERIFY2(files.size() >= 4, qPrintable(files.join(u',')));
    // The picture that stalled past the time-out is left out, with nothing half-written.
    QVERIFY2(!files.join(u',').contains(u"raw"_s), qPrintable(files.join(u',')));
    const QByteArray package = ReadWholeFile(f.package());
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(package.constData() + 2), (package.size() - 2) / 2);
    for (const QString &file : files)
        QVERIFY2(text.contains(u"file://"_s + desc.filePath(file)), qPrintable(file));
    QVERIFY(!text.contains(u"http://img.example/d/a.jpg"_s));
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s}));
}

void TestDownloadRun::startChecks_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("answerStart");
    QTest::addColumn<QString>("message");

    QTest::newRow("no row checked") << u"pkg.csv"_s << false << false << u"请勾选要下载的宝贝."_s;
    QTest::newRow("missing folder")
        << u"gone/pkg.csv"_s << true << false << u"文件夹不存在,请重新配置\"保存文件位置\"."_s;
    QTest::newRow("package is a folder")
        << u"folder.csv"_s << true << false << u"是一个文件夹,请重新配置\"保存文件位置\"."_s;
    QTest::newRow("package is a pipe")
        << u"pipe.csv"_s << true << false << u"不是一个普通文件,请重新配置\"保存文件位置\"."_s;
    QTest::newRow("package is a link to a device")
        << u"null.csv"_s << true << false << u"不是一个普通文件,请重新配置\"保存文件位置\"."_s;
    QTest::newRow("start declined") << u"pkg.csv"_s << true << true << u"是否开始下载勾选的宝贝?"_s;
}

void TestDownloadRun::startChecks()
{
    QFETCH(QString, package);
    QFETCH(bool, checked);
    QFETCH(bool, answerStart);
    QFETCH(QString, message);

    Fixture f({{u"1001"_s, SkuItem}});
    Start(f);
    if (!checked)
        f.model()->setChecked(0, false);
    f.find<QLineEdit>(u"_SaveFile"_s)->setText(f.packageFolder + u'/' + package);
    if (package == u"folder.csv"_s)
        QDir().mkpath(f.packageFolder + u'/' + package);
    if (package == u"pipe.csv"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(f.packageFolder + u'/' + package).constData(), 0600),
                 0);
    if (package == u"null.csv"_s)
        LinkToANullDevice(f.packageFolder + u"/null"_s, f.packageFolder + u'/' + package);
    RecordingPrompt prompt;
    if (answerStart)
        prompt.answerNext(Prompt::Answer::No);
    f.clickStart();
    QVERIFY(prompt.last().text.endsWith(message));
    QCOMPARE(prompt.last().caption, u"提示"_s);
    QVERIFY(!f.busy());
    QVERIFY(f.relayBodies.isEmpty());
}

void TestDownloadRun::existingPackage_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("append") << u"Button1"_s << true << u"再次确认,是否追加到文件："_s
                            << u"appended"_s;
    QTest::newRow("append declined")
        << u"Button1"_s << false << u"再次确认,是否追加到文件："_s << u"untouched"_s;
    QTest::newRow("overwrite") << u"Button2"_s << true << u"再次确认,是否覆盖文件："_s
                               << u"replaced"_s;
    QTest::newRow("new file") << u"Button3"_s << true << u"再次确认,是否建立新文件："_s
                              << u"new file"_s;
    QTest::newRow("cancel") << u"Button4"_s << false << QString() << u"untouched"_s;
    QTest::newRow("window closed") << QString() << false << QString() << u"untouched"_s;
}

void TestDownloadRun::existingPackage()
{
    QFETCH(QString, button);
    QFETCH(bool, confirm);
    QFETCH(QString, question);
    QFETCH(QString, outcome);

    Fixture f({{u"36123456789"_s, SkuItem}}); // the id of the package's item
    Start(f, true);
    // Only an append leaves out what the package holds: here the seller turns that off.
    f.find<QCheckBox>(u"chkSkipPackaged"_s)->setChecked(outcome != u"appended"_s);
    // A package of one item already stands there.
    const QByteArray onePackage = OnePackage();
    {
        QFile file(f.package());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(onePackage);
    }

    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes); // start
    if (!question.isEmpty())
        prompt.answerNext(confirm ? Prompt::Answer::Yes : Prompt::Answer::No);
    if (confirm)
        prompt.answerNext(Prompt::Answer::No); // open the folder
    AnswerFileExists(button);
    f.clickStart();
    if (confirm)
        QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);
    QVERIFY(!f.busy());
    if (!question.isEmpty())
        QVERIFY(prompt.shown().at(1).text.startsWith(question));

    const QByteArray item = onePackage.mid(onePackage.lastIndexOf(QByteArray("\r\0\n\0", 4)));
    const QByteArray now = ReadWholeFile(f.package());
    if (outcome == u"untouched"_s) {
        QCOMPARE(now, onePackage);
        QVERIFY(f.relayBodies.isEmpty());
    } else if (outcome == u"appended"_s) {
        QCOMPARE(now, onePackage + item);
    } else if (outcome == u"replaced"_s) {
        QCOMPARE(now, onePackage);
        QCOMPARE(f.relayBodies.size(), 1);
    } else {
        QCOMPARE(now, onePackage);
        const QString fresh = QDir::fromNativeSeparators(f.find<QLineEdit>(u"_SaveFile"_s)->text());
        QVERIFY(fresh.startsWith(f.packageFolder + u"/淘宝助理数据包_"_s));
        QCOMPARE(ReadWholeFile(fresh), onePackage);
        QVERIFY(QFileInfo(fresh.chopped(4)).isDir());
        QVERIFY(QFileInfo(fresh.chopped(4) + u"_DESC"_s).isDir());
    }
}

void TestDownloadRun::relayFailureEndsRun_data()
{
    QTest::addColumn<TestHttpServer::Response>("answer");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("refused");

    QTest::newRow("refused connection") << TestHttpServer::Response{} << QString() << true;
    TestHttpServer::Response slow;
    slow.body = FixtureAnswer(SkuItem);
    slow.delayMs = 5000;
    QTest::newRow("slower than the time-out") << slow << u"请求超时"_s << false;
    TestHttpServer::Response garbage;
    QRandomGenerator random(11);
    garbage.body.resize(5 * 1024 * 1024);
    random.fillRange(reinterpret_cast<quint32 *>(garbage.body.data()), garbage.body.size() / 4);
    QTest::newRow("5 MB of garbage") << garbage << u"服务器的应答中没有完整的宝贝数据"_s << false;
    TestHttpServer::Response cutAtTag;
    cutAtTag.body = FixtureAnswer(SkuItem);
    cutAtTag.body.truncate(cutAtTag.body.indexOf("</num_iid>") + 14);
    QTest::newRow("cut in the middle of a tag")
        << cutAtTag << u"服务器的应答中没有完整的宝贝数据"_s << false;

    TestHttpServer::Response error;
    error.body = FixtureAnswer(u"error_missing_arguments.xml"_s);
    QTest::newRow("error answer") << error << u"Missing required arguments,,"_s << false;
    TestHttpServer::Response status;
    status.status = 500;
    status.body = "oops";
    QTest::newRow("status 500") << status << u"HTTP/1.1 500"_s << false;
    TestHttpServer::Response dropped;
    dropped.drop = true;
    QTest::newRow("dropped connection") << dropped << u"Connection closed"_s << false;
    TestHttpServer::Response cut;
    cut.body = FixtureAnswer(SkuItem);
    cut.dropAfterBytes = 300;
    QTest::newRow("cut in the middle") << cut << u"Connection closed"_s << false;
    TestHttpServer::Response page;
    page.body = FixtureAnswer(u"html_page_not_an_item.xml"_s);
    QTest::newRow("no item") << page << u"服务器的应答中没有完整的宝贝数据"_s << false;
    QTest::newRow("empty answer") << TestHttpServer::Response{}
                                  << u"服务器的应答中没有完整的宝贝数据"_s << false;
    TestHttpServer::Response script;
    script.body = "<html><head><script>var a = \"<item_get_response><item><num_iid>1001"
                  "</num_iid><title>x</title></item></item_get_response>\";</script></head>"
                  "<body></body></html>";
    QTest::newRow("the tags in a script string")
        << script << u"服务器的应答中没有完整的宝贝数据"_s << false;
    TestHttpServer::Response another;
    another.body = FixtureAnswer(SkuItem); // item 36123456789, for the row of 1001
    QTest::newRow("another item") << another
                                  << u"服务器应答的宝贝ID(36123456789)不是所请求的宝贝ID(1001)"_s
                                  << false;
}

void TestDownloadRun::relayFailureEndsRun()
{
    QFETCH(TestHttpServer::Response, answer);
    QFETCH(QString, reason);
    QFETCH(bool, refused);

    Fixture f({{u"1001"_s, SkuItem}, {u"1002"_s, PictureItem}});
    if (refused)
        f.server.serve(u"/remoteip.htm"_s,
                       "<remoteip>" + ClosedPortHost().toLatin1() + "</remoteip>");
    Start(f);
    f.server.answer(u"/openapi/getdata.aspx"_s,
                    [&](const TestHttpServer::Request &) { return answer; });
    if (!refused)
        waitForTheStartupQuota(f);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    f.server.clearRequests();
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);
    // The quota is asked for again (of a relay that refuses, in vain).
    if (!refused)
        QTRY_VERIFY(quotaAskedAfterRelay(f.server.requests()));

    QCOMPARE(prompt.last().caption, u"提示"_s);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Error);
    QVERIFY2(prompt.last().text.startsWith(u"下载失败.\r\n错误原因: "_s + reason),
             qPrintable(prompt.last().text));
    QVERIFY(prompt.last().text.size() > 14);
    // The row shows the failure.
    QCOMPARE(f.model()->row(0).remark, QString(prompt.last().text).remove(u"\r\n"_s));
    QVERIFY(!QFile::exists(f.package()));
    QVERIFY(f.model()->row(0).checked);
    QVERIFY(f.model()->row(1).checked);
    QCOMPARE(f.storedDownloads(), QStringList({u"01|"_s, u"01|"_s}));
}

void TestDownloadRun::rowWithoutAnIdIsNotRequested()
{
    Fixture f({{u""_s, SkuItem}, {u"1002"_s, PictureItem}}); // stored as an empty id
    Start(f);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

    // Nothing is asked of the relay: the run ends at that row, named in the message, and the
    // row shows why.
    QVERIFY(f.relayBodies.isEmpty());
    QCOMPARE(prompt.last().icon, Prompt::Icon::Error);
    const QString text = prompt.last().text;
    QVERIFY2(text.startsWith(u"下载失败.\r\n错误原因: "_s), qPrintable(text));
    QVERIFY2(text.contains(f.model()->row(0).url), qPrintable(text));
    QCOMPARE(f.model()->row(0).remark, QString(text).remove(u"\r\n"_s));
    QVERIFY(f.model()->row(0).checked);
    QVERIFY(f.model()->row(1).checked);
    QCOMPARE(f.storedDownloads(), QStringList({u"01|"_s, u"01|"_s}));
    QVERIFY(!QFile::exists(f.package()));
}

void TestDownloadRun::appendingOverTwoRunsKeepsEveryLine_data()
{
    QTest::addColumn<QString>("first"); // what wrote the first line: a 5.6 run, or the tool
    QTest::addColumn<bool>("secondIs56");
    QTest::newRow("5.6, then 5.6") << u"5.6"_s << true;
    QTest::newRow("5.6, then 5.5") << u"5.6"_s << false;
    QTest::newRow("the listing tool's wider package, then 5.5") << u"wider"_s << false;
}

void TestDownloadRun::appendingOverTwoRunsKeepsEveryLine()
{
    QFETCH(QString, first);
    QFETCH(bool, secondIs56);

    const QStringList ids{u"7001"_s, u"7002"_s, u"7003"_s};
    QList<QPair<QString, QString>> items;
    for (const QString &id : ids.mid(first == u"wider"_s ? 1 : 0))
        items.append({id, SkuItem});
    Fixture f(items);
    // Line breaks in the description and the aliases, a TAB in the seller's name.
    f.server.answer(u"/openapi/getdata.aspx"_s, [&f](const TestHttpServer::Request &request) {
        TestHttpServer::Response response;
        response.contentType = "text/xml;charset=utf-8";
        response.body = f.itemAnswer(BodyValue(request.body, "num_iid"));
        response.body.replace("<desc>", "<desc>第一段\r\n");
        response.body.replace("<property_alias>", "<property_alias>红\r\n");
        response.body.replace("<nick>", "<nick>某\t");
        return response;
    });

    RecordingPrompt prompt;
    int firstColumns = PackageColumns(PackageFormat::V56).size();
    if (first == u"wider"_s) {
        // The tool's own export: five columns more than 5.6, its first item line written.
        QStringList header = PackageHeader(PackageFormat::V56).split(u"\r\n"_s);
        header[0] += u"\t\t\t\t\t"_s;
        header[1] += u"\tqualification\tadd_qualification\to2o_bind_service\tv1\tv2"_s;
        header[2] += u"\t资质\t增加资质\t关联线下服务\tv1\tv2"_s;
        firstColumns += 5;
        QStringList line(firstColumns, u"0"_s);
        line[PackageColumns(PackageFormat::V56).indexOf(PackageColumn::NumId)] = u"\"7001\""_s;
        const QString text = header.join(u"\r\n"_s) + u"\r\n"_s + line.join(u'\t');
        QFile file(f.package());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xFE");
        file.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        file.close();
        Start(f, secondIs56);
    } else {
        // The first run writes the first row, the second appends the others.
        Start(f, true);
        f.model()->setChecked(1, false);
        f.model()->setChecked(2, false);
        prompt.answerNext(Prompt::Answer::Yes);
        prompt.answerNext(Prompt::Answer::No);
        f.clickStart();
        QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);
        f.model()->setChecked(1, true);
        f.model()->setChecked(2, true);
        f.find<QRadioButton>(secondIs56 ? u"_Version56"_s : u"_Version55"_s)->setChecked(true);
    }
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::Yes); // append
    prompt.answerNext(Prompt::Answer::No);
    AnswerFileExists(u"Button1"_s);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);
    QCOMPARE(f.storedDownloads(), QStringList(items.size(), u"10|完成-"_s));

    // Every line whole, in the columns of its format, its id where the format puts it.
    const QList<QStringList> records = PackageRecords(ReadWholeFile(f.package()));
    QCOMPARE(records.size(), 6);
    QCOMPARE(records.at(3).size(), firstColumns);
    for (int item = 0; item < 3; ++item) {
        const PackageFormat format =
            item == 0 || secondIs56 ? PackageFormat::V56 : PackageFormat::V55;
        const QStringList &cells = records.at(3 + item);
        QCOMPARE(cells.at(PackageColumns(format).indexOf(PackageColumn::NumId)),
                 u'"' + ids.at(item) + u'"');
        if (item == 0 && first == u"wider"_s)
            continue;
        QCOMPARE(cells.size(), PackageColumns(format).size());
        QVERIFY(cells.at(PackageColumns(format).indexOf(PackageColumn::PropAlias))
                    .contains(u"红\r\n"_s));
        QCOMPARE(cells.at(PackageColumns(format).indexOf(PackageColumn::UserName)),
                 u"某 某某旗舰店"_s);
    }
}

void TestDownloadRun::cancelInTheMiddleOfARow()
{
    Fixture f({{u"1002"_s, PictureItem}});
    TestHttpServer::Response slow;
    slow.body = "late picture";
    slow.chunkSize = 4;
    slow.chunkDelayMs = 100;
    f.server.serve(u"/bao/uploaded/i1/p1.jpg"_s, slow);
    Start(f);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    f.clickStart();
    QTRY_COMPARE_WITH_TIMEOUT(f.model()->row(0).status, SourceRow::Downloading, 10000);
    QTRY_VERIFY(f.model()->row(0).remark.startsWith(u"正在下载中..."_s));
    f.window->progressPanel()->_CancelClick();
    QVERIFY(!f.busy());

    // A new run at once: the old worker's late reports must not count for it.
    f.server.serve(u"/bao/uploaded/i1/p1.jpg"_s, "picture /bao/uploaded/i1/p1.jpg", "image/jpeg");
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::No);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);
    QCOMPARE(f.relayBodies.size(), 2);

    // Exactly one line was written, by the second run.
    const QByteArray package = ReadWholeFile(f.package());
    QCOMPARE(package.count(QByteArray("\r\0\n\0", 4)), 3);
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s}));
    // The old worker stopped after the picture it was fetching: the next one was asked for
    // by the new run only. It ends on its own and leaves no partial picture behind.
    QCOMPARE(requestsFor(f.server, u"/bao/uploaded/i2/p2.jpg"_s), 1);
    const QDir pictures(f.packageFolder + u"/pkg"_s);
    QTRY_VERIFY_WITH_TIMEOUT(onlyPictures(pictures), 10000);
    for (const QString &file : pictures.entryList(QDir::Files)) {
        const QByteArray bytes = ReadWholeFile(pictures.filePath(file));
        QVERIFY2(bytes.startsWith("picture ") || bytes == "late picture", qPrintable(file));
    }
}

void TestDownloadRun::cancelWhileTheQuotaIsAskedFor()
{
    Fixture f({{u"1002"_s, PictureItem}, {u"1001"_s, SkuItem}});
    // The first run's row is still at its pictures when it is cancelled.
    TestHttpServer::Response slowPicture;
    slowPicture.body = "late picture";
    slowPicture.chunkSize = 4;
    slowPicture.chunkDelayMs = 100;
    f.server.serve(u"/bao/uploaded/i1/p1.jpg"_s, slowPicture);
    Start(f);
    QTRY_VERIFY(requestsFor(f.server, u"/Orvane/getflow.asp"_s) > 0); // the start-up one
    f.window->setRelayDeadline(10000);
    TestHttpServer::Response slowQuota;
    slowQuota.body = "888";
    slowQuota.contentType = "text/plain";
    slowQuota.delayMs = 1500;
    f.server.serve(u"/Orvane/getflow.asp"_s, slowQuota);
    // The second row's answer takes its time, so the second run is still at it when the
    // first run's quota refresh comes back.
    f.server.answer(u"/openapi/getdata.aspx"_s, [&f](const TestHttpServer::Request &request) {
        f.relayBodies.append(request.body);
        TestHttpServer::Response response;
        response.contentType = "text/xml;charset=utf-8";
        const QString id = BodyValue(request.body, "num_iid");
        response.body = f.itemAnswer(id);
        if (id == u"1001"_s)
            response.delayMs = 3000;
        return response;
    });
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    f.server.clearRequests();
    bool restarted = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (restarted || f.relayBodies.size() != 1 ||
            requestsFor(f.server, u"/Orvane/getflow.asp"_s) == 0)
            return;
        // The first run's quota is still asked for: cancel, and start again at once.
        restarted = true;
        f.server.serve(u"/Orvane/getflow.asp"_s, "888", "text/plain");
        f.server.serve(u"/bao/uploaded/i1/p1.jpg"_s, "picture /bao/uploaded/i1/p1.jpg",
                       "image/jpeg");
        f.window->progressPanel()->_CancelClick();
        prompt.answerNext(Prompt::Answer::Yes);
        prompt.answerNext(Prompt::Answer::No);
        f.clickStart();
    });
    poll.start(5);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(restarted, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

    // The first run's answer did nothing once its run was gone: the second run wrote both.
    QCOMPARE(prompt.last().text,
             u"本次共下载 2 个宝贝: 成功 2 个, 失败 0 个, 图片失败 1 张.\r\n"_s + EndQuestion);
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"10|完成-"_s}));
    QCOMPARE(f.relayBodies.size(), 3);
}

void TestDownloadRun::goingOnPastFailedItems()
{
    Fixture f(SixItems);
    bool failing = true;
    FailSomeOfSix(f, failing);
    Start(f);
    f.window->setRelayDeadline(1000);
    f.find<QCheckBox>(u"chkContinuePastFailure"_s)->setChecked(true);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::No);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 30000);

    QCOMPARE(prompt.last().text,
             u"本次共下载 6 个宝贝: 成功 4 个, 失败 2 个, 图片失败 2 张.\r\n"_s + EndQuestion);
    QCOMPARE(prompt.shown().size(), 2);
    QCOMPARE(f.relayBodies.size(), 6);
    QCOMPARE(PackageIdsInOrder(f.package()),
             QStringList({u"\"9001\""_s, u"\"9003\""_s, u"\"9005\""_s, u"\"9006\""_s}));
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"01|失败-"_s, u"10|完成-"_s,
                                               u"01|失败-"_s, u"10|完成-"_s, u"10|完成-"_s}));
    // The failed rows show it, still checked, their remark stored: "失败-" + time + why.
    const QStringList stored =
        f.store.column(u"select ifnull(remark, '') from TB_URL order by uniqid"_s);
    for (const auto &[row, reason] : QList<QPair<int, QString>>{
             {1, u"Missing required arguments,,"_s}, {3, u"请求超时 (1000 ms)"_s}}) {
        QCOMPARE(f.model()->row(row).status, SourceRow::Failed);
        QVERIFY(f.model()->row(row).checked);
        QCOMPARE(f.model()->row(row).remark.mid(23), reason);
        QCOMPARE(stored.at(row), f.model()->row(row).remark);
    }
    // "完成-" + time + the count of its failed pictures.
    QCOMPARE(f.model()->row(4).remark.mid(22), u" (图片失败 2)"_s);
    QCOMPARE(stored.at(4), f.model()->row(4).remark);

    // The log: the start and its options, every row, every failed picture, the end.
    QStringList log = LogRecords(f.package());
    QCOMPARE(log.size(), 10);
    std::sort(log.begin() + 5, log.begin() + 7); // the pictures fail side by side
    QCOMPARE(
        log,
        QStringList({
            u"开始下载\t数据包: "_s + QDir::toNativeSeparators(f.package()) +
                u"\t宝贝: 6 个\t写入: 新建\t格式: 5.5版本\t采用页面价格: 否"
                "\t宝贝描述中图片自动转成本地图片: 否\t自动去除原宝贝描述超链接: 是"
                "\t下载失败时继续下一个宝贝: 是\t追加时跳过已在数据包中的宝贝: 是"_s,
            u"完成\t9001\t9001"_s,
            u"失败\t9002\t9002\tMissing required arguments,,"_s,
            u"完成\t9003\t9003"_s,
            u"失败\t9004\t9004\t请求超时 (1000 ms)"_s,
            u"图片失败\t9005\thttp://img.example/bao/uploaded/i3/q.jpg\tHTTP/1.1 404 Not Found"_s,
            u"图片失败\t9005\thttps://img.example/bao/uploaded/i2/p2.jpg\tHTTP/1.1 404 Not Found"_s,
            u"完成\t9005\t9005\t图片失败 2"_s,
            u"完成\t9006\t9006"_s,
            u"结束\t本次共下载 6 个宝贝: 成功 4 个, 失败 2 个, 图片失败 2 张."_s,
        }));

    // The command checks exactly the failed rows, and a second run writes them.
    f.model()->setChecked(0, true);
    auto *checkFailed = f.find<QAction>(u"N_CheckFailed"_s);
    QCOMPARE(checkFailed->text(), u"勾选下载失败的宝贝"_s);
    checkFailed->trigger();
    for (int row = 0; row < 6; ++row)
        QCOMPARE(f.model()->row(row).checked, row == 1 || row == 3);
    failing = false;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::Yes); // append
    prompt.answerNext(Prompt::Answer::No);
    AnswerFileExists(u"Button1"_s);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 30000);
    QCOMPARE(prompt.last().text, u"本次共下载 2 个宝贝.\r\n"_s + EndQuestion);
    QCOMPARE(f.storedDownloads(), QStringList(6, u"10|完成-"_s));
    QCOMPARE(PackageIdsInOrder(f.package()),
             QStringList({u"\"9001\""_s, u"\"9003\""_s, u"\"9005\""_s, u"\"9006\""_s, u"\"9002\""_s,
                          u"\"9004\""_s}));
    QCOMPARE(LogRecords(f.package()).last(), u"结束\t本次共下载 2 个宝贝."_s);
}

void TestDownloadRun::failedItemStopsTheRunAsDesigned()
{
    Fixture f(SixItems);
    const bool failing = true;
    FailSomeOfSix(f, failing);
    Start(f);
    QVERIFY(!f.find<QCheckBox>(u"chkContinuePastFailure"_s)->isChecked()); // the default
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 30000);

    const QString message = u"下载失败.\r\n错误原因: Missing required arguments,,"_s;
    QCOMPARE(prompt.last().text, message);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Error);
    QCOMPARE(prompt.shown().size(), 2);
    QCOMPARE(f.relayBodies.size(), 2);
    QCOMPARE(f.storedDownloads(),
             QStringList({u"10|完成-"_s, u"01|"_s, u"01|"_s, u"01|"_s, u"01|"_s, u"01|"_s}));
    QCOMPARE(f.model()->row(1).status, SourceRow::Downloading);
    QCOMPARE(f.model()->row(1).remark, u"下载失败.错误原因: Missing required arguments,,"_s);
    QVERIFY(f.model()->row(1).checked);
    const QStringList log = LogRecords(f.package());
    QCOMPARE(
        log.mid(1),
        QStringList({u"完成\t9001\t9001"_s, u"失败\t9002\t9002\tMissing required arguments,,"_s,
                     u"结束\t本次共下载 2 个宝贝: 成功 1 个, 失败 1 个, 图片失败 0 "
                     "张.\t下载失败. 错误原因: Missing required arguments,,"_s}));
    QVERIFY(log.first().endsWith(
        u"\t下载失败时继续下一个宝贝: 否\t追加时跳过已在数据包中的宝贝: 是"_s));
}

void TestDownloadRun::relayDownStopsARunThatGoesOn()
{
    QList<QPair<QString, QString>> items;
    for (int i = 1; i <= 8; ++i)
        items.append({QString::number(8000 + i), SkuItem});
    Fixture f(items);
    // Only the second item is answered: the failures before it are not in a row with the rest.
    f.server.answer(u"/openapi/getdata.aspx"_s, [&f](const TestHttpServer::Request &r) {
        f.relayBodies.append(r.body);
        const QString id = BodyValue(r.body, "num_iid");
        TestHttpServer::Response response;
        response.contentType = "text/xml;charset=utf-8";
        if (id == u"8002"_s) {
            response.body = f.itemAnswer(id);
        } else {
            response.status = 503;
            response.body = "busy";
        }
        return response;
    });
    Start(f);
    f.find<QCheckBox>(u"chkContinuePastFailure"_s)->setChecked(true);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 30000);

    QCOMPARE(prompt.last().caption, u"提示"_s);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Error);
    QVERIFY2(prompt.last().text.startsWith(u"下载失败.\r\n错误原因: HTTP/1.1 503"_s),
             qPrintable(prompt.last().text));
    QCOMPARE(f.relayBodies.size(), 7);
    QStringList expected(8, u"01|失败-"_s);
    expected[1] = u"10|完成-"_s;
    expected[7] = u"01|"_s;
    QCOMPARE(f.storedDownloads(), expected);
    QCOMPARE(f.model()->row(6).status, SourceRow::Failed);
    QCOMPARE(f.model()->row(7).status, SourceRow::NotDownloaded);
    QVERIFY(f.model()->row(7).checked);
}

// The relay answering with an error, as for an item taken off the shelves, is up: a run that
// goes on passes any number of such rows.
void TestDownloadRun::errorAnswersDoNotStopARunThatGoesOn()
{
    QList<QPair<QString, QString>> items;
    for (int i = 1; i <= 6; ++i)
        items.append({QString::number(8100 + i), SkuItem});
    Fixture f(items);
    f.server.answer(u"/openapi/getdata.aspx"_s, [&f](const TestHttpServer::Request &r) {
        f.relayBodies.append(r.body);
        TestHttpServer::Response response;
        response.contentType = "text/xml;charset=utf-8";
        response.body = FixtureAnswer(u"error_missing_arguments.xml"_s);
        return response;
    });
    Start(f);
    f.find<QCheckBox>(u"chkContinuePastFailure"_s)->setChecked(true);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::No);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 30000);

    QCOMPARE(f.relayBodies.size(), 6);
    QCOMPARE(prompt.last().text,
             u"本次共下载 6 个宝贝: 成功 0 个, 失败 6 个, 图片失败 0 张.\r\n"_s + EndQuestion);
    QCOMPARE(f.storedDownloads(), QStringList(6, u"01|失败-"_s));
}

void TestDownloadRun::appendLeavesOutItemsThePackageHolds()
{
    Fixture f({{u"36123456789"_s, SkuItem}, {u"7002"_s, SkuItem}});
    Start(f, true);
    {
        QFile file(f.package());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(OnePackage());
    }
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::Yes); // append
    prompt.answerNext(Prompt::Answer::No);
    AnswerFileExists(u"Button1"_s);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

    QCOMPARE(
        prompt.last().text,
        u"本次共下载 1 个宝贝: 成功 1 个, 失败 0 个, 图片失败 0 张, 跳过已在数据包中的 1 个.\r\n"_s +
            EndQuestion);
    // The item the package holds is not asked for, nor written a second time.
    QCOMPARE(f.relayBodies.size(), 1);
    QCOMPARE(BodyValue(f.relayBodies.first(), "num_iid"), u"7002"_s);
    const QList<QStringList> records = PackageRecords(ReadWholeFile(f.package()));
    const qsizetype id = PackageColumns(PackageFormat::V56).indexOf(PackageColumn::NumId);
    QCOMPARE(records.size(), 5);
    QCOMPARE(records.at(3).at(id), u"\"36123456789\""_s);
    QCOMPARE(records.at(4).at(id), u"\"7002\""_s);
    // Its row is done all the same, and says why.
    QVERIFY(!f.model()->row(0).checked);
    QCOMPARE(f.model()->row(0).status, SourceRow::Downloaded);
    QCOMPARE(f.model()->row(0).remark.mid(22), u" (已在数据包中)"_s);
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"10|完成-"_s}));
    QVERIFY(LogRecords(f.package()).contains(u"跳过\t36123456789\t36123456789\t已在数据包中"_s));
}

void TestDownloadRun::appendWritesAnItemWhoseLineWasCutShort()
{
    Fixture f({{u"36123456789"_s, SkuItem}, {u"7002"_s, SkuItem}});
    Start(f, true);
    {
        // The package's only line stops right after its num_id cell, and no journal says so.
        const QByteArray package = OnePackage();
        const QString idCell = u"\"36123456789\""_s;
        const QByteArray id(reinterpret_cast<const char *>(idCell.utf16()), idCell.size() * 2);
        QFile file(f.package());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(package.left(package.lastIndexOf(id) + id.size()));
    }
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::Yes); // append
    prompt.answerNext(Prompt::Answer::No);
    AnswerFileExists(u"Button1"_s);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

    // Its item is not in the package: it is asked for and written.
    QCOMPARE(prompt.last().text, u"本次共下载 2 个宝贝.\r\n"_s + EndQuestion);
    QCOMPARE(f.relayBodies.size(), 2);
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"10|完成-"_s}));
    const PackageIds read = ReadPackageIds(f.package());
    QCOMPARE(read.error, QString());
    QCOMPARE(read.ids, (QSet<QString>{u"36123456789"_s, u"7002"_s}));
}

void TestDownloadRun::appendToAPackageWhoseIdsCannotBeRead()
{
    Fixture f({{u"7001"_s, SkuItem}});
    Start(f);
    {
        // Another tool's package, without a num_id column.
        const QString text = u"\uFEFFversion 1.00\r\ntitle\tid\r\n宝贝名称\tID\r\n\"a\"\t7001"_s;
        QFile file(f.package());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
    QVERIFY(f.find<QCheckBox>(u"chkSkipPackaged"_s)->isChecked());
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::Yes); // append
    prompt.answerNext(Prompt::Answer::No);
    AnswerFileExists(u"Button1"_s);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

    const QString notice = u"数据包中的宝贝ID无法读取,本次没有跳过已在数据包中的宝贝: \""_s +
                           QDir::toNativeSeparators(f.package()) + u"\"的表头中没有num_id列"_s;
    QCOMPARE(prompt.last().text, u"本次共下载 1 个宝贝.\r\n"_s + notice + u"\r\n"_s + EndQuestion);
    QCOMPARE(f.relayBodies.size(), 1);
    QCOMPARE(LogRecords(f.package()).value(1), u"提示\t"_s + notice);
}

void TestDownloadRun::progressPanelShowsRowsAndTimes()
{
    Fixture f({{u"1001"_s, SkuItem}, {u"1002"_s, SkuItem}, {u"1003"_s, SkuItem}});
    // The first row takes more than a second: the elapsed time moves on while it runs.
    f.server.answer(u"/openapi/getdata.aspx"_s, [&f](const TestHttpServer::Request &r) {
        f.captionsAtRequest.append(f.window->progressPanel()->caption());
        const QString id = BodyValue(r.body, "num_iid");
        TestHttpServer::Response response;
        response.contentType = "text/xml;charset=utf-8";
        response.body = f.itemAnswer(id);
        if (id == u"1001"_s)
            response.delayMs = 2000;
        return response;
    });
    Start(f);
    f.window->setRelayDeadline(10000);
    auto *bar = f.find<QProgressBar>(u"_RunProgressBar"_s);
    auto *times = f.find<QLabel>(u"_lblRunTime"_s);
    QStringList values;
    QObject::connect(bar, &QProgressBar::valueChanged, bar,
                     [&](int value) { values.append(u"%1/%2"_s.arg(value).arg(bar->maximum())); });
    QStringList timeTexts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (f.busy() && timeTexts.value(timeTexts.size() - 1) != times->text())
            timeTexts.append(times->text());
    });
    poll.start(10);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::No);
    f.clickStart();
    QVERIFY(f.window->progressPanel()->showsRunProgress());
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

    QCOMPARE(values, QStringList({u"0/3"_s, u"1/3"_s, u"2/3"_s, u"3/3"_s}));
    QCOMPARE(bar->format(), u"3/3"_s);
    QCOMPARE(timeTexts.value(0), u"已用时 00:00:00, 预计剩余 计算中..."_s);
    QVERIFY2(timeTexts.contains(u"已用时 00:00:01, 预计剩余 计算中..."_s),
             qPrintable(timeTexts.join(u'|')));
    QVERIFY2(times->text().endsWith(u", 预计剩余 00:00:00"_s), qPrintable(times->text()));
    QVERIFY(!f.find<QTimer>(u"_TimerRunTime"_s)->isActive());
    // The designed caption stays above the bar.
    QCOMPARE(f.captionsAtRequest, QStringList({u"正在处理中...(1/3)"_s, u"正在处理中...(2/3)"_s,
                                               u"正在处理中...(3/3)"_s}));
}

void TestDownloadRun::logThatCannotBeWritten()
{
    Fixture f({{u"1001"_s, SkuItem}, {u"1002"_s, SkuItem}});
    Start(f);
    QVERIFY(QDir().mkpath(f.package() + u".log"_s)); // the log's place is taken
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::No);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

    // The run is whole; the seller hears of the log once, after the end question.
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"10|完成-"_s}));
    QCOMPARE(prompt.shown().size(), 3);
    QCOMPARE(prompt.shown().at(1).text, u"本次共下载 2 个宝贝.\r\n"_s + EndQuestion);
    const QString log = QDir::toNativeSeparators(f.package() + u".log"_s);
    QCOMPARE(prompt.last().text,
             u"下载日志\""_s + log + u"\"写入失败,错误:\""_s + log + u"\"不是一个普通文件"_s);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Warning);
}

void TestDownloadRun::closingTheWindowStopsTheRun_data()
{
    QTest::addColumn<bool>("closeWindow"); // else 取消

    QTest::newRow("取消") << false;
    QTest::newRow("window closed") << true;
}

void TestDownloadRun::closingTheWindowStopsTheRun()
{
    QFETCH(bool, closeWindow);

    Fixture f({{u"1002"_s, PictureItem}});
    // Its own time-outs would let each picture run for 44 s. The row's pictures come side by
    // side: all three are under way when the run is stopped.
    TestHttpServer::Response slow;
    slow.body = QByteArray(300, 's');
    slow.chunkSize = 1;
    slow.chunkDelayMs = 200;
    const QStringList slowPictures{u"/bao/uploaded/i1/p1.jpg"_s, u"/bao/uploaded/i2/p2.jpg"_s,
                                   u"/bao/uploaded/i3/q.jpg"_s};
    for (const QString &path : slowPictures)
        f.server.serve(path, slow);
    Start(f);
    f.window->setPictureReadTimeout(10000);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    f.clickStart();
    const QDir pictures(f.packageFolder + u"/pkg"_s);
    QTRY_COMPARE_WITH_TIMEOUT(pictures.entryList(QDir::Files).size(), 3, 10000); // part files
    // A part file is made before its request goes out: the server must have seen all three.
    const auto picturesAsked = [&] {
        return std::count_if(
            f.server.requests().cbegin(), f.server.requests().cend(),
            [&](const auto &request) { return slowPictures.contains(request.path); });
    };
    QTRY_COMPARE_WITH_TIMEOUT(picturesAsked(), 3, 10000);
    const qsizetype requestsBefore = f.server.requests().size();
    if (closeWindow) {
        f.window->close();
        f.window.reset();
    } else {
        f.window->progressPanel()->_CancelClick();
    }

    // The pictures at hand are given up, their part files removed; no picture is asked for
    // again, no line is written.
    QTRY_COMPARE_WITH_TIMEOUT(pictures.entryList(QDir::Files), QStringList(), 10000);
    QTest::qWait(200);
    for (qsizetype i = requestsBefore; i < f.server.requests().size(); ++i)
        QVERIFY2(!slowPictures.contains(f.server.requests().at(i).path),
                 qPrintable(f.server.requests().at(i).path));
    QVERIFY(!QFile::exists(f.package()));
    QCOMPARE(f.storedDownloads(), QStringList({u"01|"_s}));
}

void TestDownloadRun::packageThatCannotBeWritten()
{
    Fixture f({{u"1001"_s, SkuItem}});
    Start(f, true);
    const QByteArray old = ReadWholeFile(Packages + u"three_skus_then_pictures_5.6.csv"_s);
    {
        QFile file(f.package());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::Yes); // append
    AnswerFileExists(u"Button1"_s);
    {
        // The disk fills in the middle of the line.
        FileSizeLimit limit(old.size() + 100);
        f.clickStart();
        QTRY_VERIFY_WITH_TIMEOUT(prompt.last().text.startsWith(u"保存失败,错误:"_s), 20000);
    }
    QVERIFY(prompt.last().text.endsWith(u",请关闭."_s));
    QCOMPARE(prompt.last().icon, Prompt::Icon::Error);
    QCOMPARE(ReadWholeFile(f.package()), old);
    QVERIFY(f.model()->row(0).checked);
    QCOMPARE(f.storedDownloads(), QStringList({u"01|"_s}));
    // The run stands until cancelled.
    QVERIFY(f.busy());
    f.window->progressPanel()->_CancelClick();
    QVERIFY(!f.busy());
}

void TestDownloadRun::storeUpdateFailureEndsRun()
{
    Fixture f({{u"1001"_s, SkuItem}, {u"1002"_s, PictureItem}});
    f.store.exec(u"create trigger refuse before update on TB_URL "
                 "begin select raise(abort, 'the store refused'); end"_s);
    Start(f);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);
    QCOMPARE(prompt.last().caption, u"错误"_s);
    QVERIFY(prompt.last().text.contains(u"the store refused"_s));
    QCOMPARE(f.relayBodies.size(), 1);
}

void TestDownloadRun::choosingThePackagePath()
{
    Fixture f({{u"1001"_s, SkuItem}});
    Start(f);
    RecordingPrompt prompt;
    prompt.chooseFileNext(f.packageFolder + u"/chosen"_s);
    f.find<QLineEdit>(u"_SaveFile"_s)->actions().first()->trigger();
    QCOMPARE(prompt.last().caption, u"保存的文件位置及名称:"_s);
    QVERIFY(!prompt.last().confirmsOverwrite);
    QCOMPARE(QDir::fromNativeSeparators(f.find<QLineEdit>(u"_SaveFile"_s)->text()),
             f.packageFolder + u"/chosen.csv"_s);
}

QTEST_MAIN(TestDownloadRun)
#include "tst_downloadrun.moc"
