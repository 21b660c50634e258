/*
 * Exercises the item download path under Qt Test: signing and building the relay request, reading
 * the relay's XML answer into a package record with its picture lists, rewriting the item
 * description, writing and appending UTF-16 package files guarded by a size journal, and the
 * TThreadDownload picture worker fetching from a local TestHttpServer. Answer tests are
 * data-driven from fixture files, each .xml answer checked against a tab-separated .expected file
 * whose {PIC}, {DESC} and {FILE} placeholders are filled with temporary folders. Worker tests
 * start a thread, gather its reports through ReportLog's blocking connection and wait for the
 * worker object's destruction before checking reports, server requests and files. Every
 * file-writing case works inside its own QTemporaryDir.
 */
#include "download/descriptionrewrite.h"
#include "download/downloadrun.h"
#include "download/itemextraction.h"
#include "download/itempictures.h"
#include "download/itemrequest.h"
#include "download/packagelayout.h"
#include "download/packagewriter.h"
#include "download/tthreaddownload.h"
#include "filesizelimit.h"
#include "nulldevice.h"
#include "packagerecords.h"
#include "support/signrequest.h"
#include "testhttpserver.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Root of the fixture tree: answers/ holds relay answers beside their .expected files, packages/
// holds the exact bytes a written package must have.
const QString FixtureRoot = QStringLiteral(ORVANE_DOWNLOAD_FIXTURES);

// The fields list as the relay expects it, typed from the request's description.
const QString Fields =
    u"title,cid,seller_cids,stuff_status,location.state,location.city,type,price,increment,num,"
    "valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,has_warranty,"
    "approve_status,has_showcase,list_time,desc,props,postage_id,has_discount,modified,,"
    "auction_point,sku.price,sku.quantity,sku.properties,input_pids,input_str,outer_id,"
    "props_name,property_alias,auto_fill,num_iid,nick,features,global_stock_type,sub_stock,"
    "item_size,item_weight,sell_promise,item_img.url,item_img.position,prop_img.url,"
    "prop_img.position,prop_img.properties,global_stock_country,custom_made_type_id,"
    "wireless_desc,barcode,sell_point"_s;

// Reads a whole file; a file that cannot be opened ends the entire test process through qFatal,
// not just the current case.
QByteArray readBytes(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(fileName));
    return file.readAll();
}

QString answerText(const QString &name)
{
    // Keeps only the parsed answer's text and ignores its error flag, so callers pass answers that
    // carry an item.
    return ReadRelayAnswer(readBytes(FixtureRoot + u"/answers/"_s + name)).text;
}

// What a fixture answer must give: an error message, or every column and the fetch lists.
struct Expectation
{
    // Non-empty only for answers that must parse as a relay error; relayAnswers then checks
    // nothing else.
    QString error;
    // Column name to expected cell text; every 5.6 column must have an entry, even an empty one.
    QHash<QString, QString> columns;
    // Indexed by the digit after "fetch" in the key, so fetch1 to fetch3 fill entries 1 to 3;
    // relayAnswers compares only those three.
    QList<QStringList> fetches[4]; // by worker kind: url, file
};

// Turns the two-character sequences \r and \n written in an .expected file into real CR and LF;
// only error messages pass through it, column values are taken literally.
QString unescaped(QString text)
{
    return text.replace(u"\\r"_s, u"\r"_s).replace(u"\\n"_s, u"\n"_s);
}

// Parses an .expected file: blank and '#' lines are skipped, placeholders are replaced before the
// line is split on TAB, and the first cell picks the target. For example "fetch2\t{PIC}a\tb" with
// {PIC} = "/t/pkg/" appends ["/t/pkg/a", "b"] to fetches[2]. A repeated column key replaces the
// earlier value, as QHash::insert does.
Expectation readExpectation(const QString &fileName, const QHash<QString, QString> &placeholders)
{
    Expectation expected;
    // Lines are split on LF alone, so expectation files are written with LF endings.
    const QStringList lines = QString::fromUtf8(readBytes(fileName)).split(u'\n');
    for (QString line : lines) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Replacement runs on the whole line first, so a placeholder may appear in any cell,
        // including the key.
        for (auto it = placeholders.cbegin(); it != placeholders.cend(); ++it)
            line.replace(it.key(), it.value());
        const QStringList cells = line.split(u'\t');
        const QString &key = cells.at(0);
        // The error line's message is unescaped; a fetch line keeps all its cells after the key as
        // one row.
        if (key == u"error")
            expected.error = unescaped(cells.value(1));
        else if (key.startsWith(u"fetch"))
            expected.fetches[key.mid(5).toInt()].append(cells.mid(1));
        else
            expected.columns.insert(key, cells.value(1));
    }
    return expected;
}

// Pairs each URL with the file at the same index, giving rows shaped like the fetch lines of an
// .expected file.
QList<QStringList> fetchRows(const PictureJob &job)
{
    QList<QStringList> rows;
    // value(i) yields an empty string where FileList is shorter, so each URL still gives a row and
    // a length mismatch shows up as a failed comparison.
    for (qsizetype i = 0; i < job.UrlList.size(); ++i)
        rows.append({job.UrlList.at(i), job.FileList.value(i)});
    return rows;
}

QString localAddressPrefix()
{
#ifdef Q_OS_WIN
    return u"file:///"_s;
#else
    return u"file://"_s;
#endif
}

// The options a seller starts with: local description pictures, links removed.
ExtractionInput standardInput(const QString &response, const QString &packageFolder)
{
    // Response may be empty here; tests that need only the folders fill it in later on a copy.
    ExtractionInput input;
    input.Response = response;
    // Off keeps the answer's own price; pagePrice turns it on with its page prices.
    input.PagePrice = false;
    input.DescLocal = true;
    input.ClearLink = true;
    // The 5.6 column set, which relayAnswers walks column by column.
    input.Version56 = true;
    // pkg and pkg_DESC match the folders PackageFoldersFor gives for a package named pkg.csv in
    // that folder.
    input.PictureFolder = packageFolder + u"/pkg"_s;
    input.DescFolder = packageFolder + u"/pkg_DESC"_s;
    return input;
}

// Receives a worker's reports one at a time, the worker waiting for each: a test can stop the run
// between two pictures.
class ReportLog : public QObject
{
public:
    // Report strings in arrival order.
    QStringList reports;
    // Run id sent with each report, index for index with reports.
    QList<quint64> runIds;
    // Tests create workers with new and never delete them; they wait on this flag to know the
    // worker's life has ended.
    bool workerGone = false;
    // Runs inside the report handler while the worker thread is still held by the blocking
    // connection, so whatever it does happens before the worker goes on.
    std::function<void()> onReport;

    // Must be called before start(), or early reports are lost. The handler runs in this object's
    // thread only while that thread spins its event loop, as the QTRY_ macros do;
    // BlockingQueuedConnection requires the signal to come from another thread than this object's.
    void attach(TThreadDownload *worker)
    {
        connect(
            worker, &TThreadDownload::downloadProgress, this,
            [this](quint64 runId, const QString &report) {
                runIds.append(runId);
                reports.append(report);
                if (onReport)
                    onReport();
            },
            Qt::BlockingQueuedConnection);
        // Marks the end of the worker's life; tests wait on this rather than on a finished signal.
        connect(worker, &QObject::destroyed, this, [this] { workerGone = true; });
    }
};

// Includes hidden files, so a dot-named leftover also counts against the check that only whole
// pictures remain; sorted by name for stable comparisons.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Qt Test fixture: each private slot is a test, and a slot named X_data supplies the rows that
// QFETCH reads in X.
class TestDownload : public QObject
{
    Q_OBJECT

private slots:
    // The relay request.
    void signRequest_data();
    void signRequest();
    void encodeAccountCode_data();
    void encodeAccountCode();
    void itemRequestBody_data();
    void itemRequestBody();
    void itemRequestReachesTheRelayAsBuilt();
    void itemRequestAsksForTheStoredId_data();
    void itemRequestAsksForTheStoredId();

    // The extraction, the pictures and the description.
    void relayAnswers_data();
    void relayAnswers();
    void pagePrice_data();
    void pagePrice();
    void diagnosticsAndSignals();
    void pictureNames_data();
    void pictureNames();
    void itemPictureOnDiskIsNotFetchedAgain();
    void rewriteDescription_data();
    void rewriteDescription();
    void descriptionPicturesStayInTheirFolder_data();
    void descriptionPicturesStayInTheirFolder();

    // The package.
    void packageMatchesExpectedFile_data();
    void packageMatchesExpectedFile();
    void packageHeaderMatchesTheImporters();
    void packageFolders();
    void packageWrites_data();
    void packageWrites();
    void failedAppendKeepsThePackage();
    void appendCutsALineAKillLeftUnfinished_data();
    void appendCutsALineAKillLeftUnfinished();
    void journalCutsOnlyThePackageItRecorded_data();
    void journalCutsOnlyThePackageItRecorded();
    void journalThatIsNoFileIsNeverFollowed_data();
    void journalThatIsNoFileIsNeverFollowed();
    void packageAppendsKeepEveryLine_data();
    void packageAppendsKeepEveryLine();
    void itemLineKeepsTheHeadersColumns_data();
    void itemLineKeepsTheHeadersColumns();
    void itemAnswerFault_data();
    void itemAnswerFault();
    void packageThatIsNoRegularFileIsRefused_data();
    void packageThatIsNoRegularFileIsRefused();

    // The picture worker.
    void workerFetchesEachPictureAndReports();
    void workerCapsRedirects_data();
    void workerCapsRedirects();
    void workerWithEmptyListReportsOnce();
    void workerCountsAPictureCutByAFullDiskAsFailed();
    void workerStopsBetweenPictures();
    void workerFetchesOnlyWebAddresses_data();
    void workerFetchesOnlyWebAddresses();
    void workerAbortsThePictureInFlightWhenStopped();
    void picturesTakeThePackagesPermissions();
};

// Rows of canonical parameter text, one name=value per line, each ending in CRLF and sorted by
// name, with the secret and the expected upper-case hex digest.
void TestDownload::signRequest_data()
{
    QTest::addColumn<QString>("paramText");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("expected");

    // The MD5 digests were taken with md5sum of the framed UTF-8 text.
    const QString lines = u"app_key=12345678\r\nfields="_s + Fields +
                          u"\r\nformat=xml\r\nmethod=xtaobao.item.get\r\nnum_iid=123\r\n"
                          "sign_method=md5\r\ntimestamp=2013-12-20 09:05:07\r\nv=2.0\r\n"_s;
    // These parameters and this digest reappear in itemRequestBody's "shop item" row, tying the
    // body's sign= value to SignRequest.
    QTest::newRow("eight lines") << lines << u"secret"_s << u"C851EBD2B7C8CB9456309128B93653BA"_s;
    // Every "=" goes, also one inside a value; the secret is framed as UTF-8.
    QTest::newRow("= in the key, Chinese secret")
        << u"app_key=ab=cd\r\nfields="_s + Fields +
               u"\r\nformat=xml\r\nmethod=xtaobao.item.get\r\nnum_iid=40987654321\r\n"
               "sign_method=md5\r\ntimestamp=2014-01-02 23:59:00\r\nv=2.0\r\n"_s
        << u"密钥"_s << u"0B09328B53497A64FCA561654280DC58"_s;
}

void TestDownload::signRequest()
{
    QFETCH(QString, paramText);
    QFETCH(QString, secret);
    QFETCH(QString, expected);
    // Compared exactly, so the digest's upper-case hex is part of what is checked.
    QCOMPARE(SignRequest(paramText, secret), expected);
}

// Expected bytes are the percent-encoded UTF-8 of the trimmed code, with upper-case hex digits.
void TestDownload::encodeAccountCode_data()
{
    QTest::addColumn<QString>("accountCode");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << u"ABC123"_s << QByteArray("ABC123");
    // Leading blank and TAB and trailing CR LF are trimmed; the inner blank stays and is encoded
    // as %20.
    QTest::newRow("blank and Chinese, trimmed") << u" \t张 3\r\n"_s << QByteArray("%E5%BC%A0%203");
    // The byte 0x80 is the first that is no ASCII: it is encoded too.
    QTest::newRow("byte 0x80") << u"一"_s << QByteArray("%E4%B8%80");
    // '#', '%', '*', '+', '<' and '>' are encoded even though they are ASCII.
    QTest::newRow("special bytes") << u"a#b%c*d+e<f>g"_s << QByteArray("a%23b%25c%2Ad%2Be%3Cf%3Eg");
    // '-', '_', '.' and '/' pass unencoded.
    QTest::newRow("others pass") << u"a-b_c.d/e"_s << QByteArray("a-b_c.d/e");
}

void TestDownload::encodeAccountCode()
{
    QFETCH(QString, accountCode);
    QFETCH(QByteArray, expected);
    QCOMPARE(EncodeRelayAccountCode(accountCode), expected);
}

// Reuses the inputs of signRequest_data, so the signature column is the digest proven there; the
// local QDateTime formats to the same timestamp text.
void TestDownload::itemRequestBody_data()
{
    QTest::addColumn<QString>("appKey");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("itemId");
    QTest::addColumn<QString>("shopKind");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("signature");

    // App key, secret, item id and shop kind, then the moment that fixes the timestamp and the
    // signature it leads to.
    QTest::newRow("shop item") << u"12345678"_s << u"secret"_s << u"123"_s << u"TB"_s
                               << QDateTime(QDate(2013, 12, 20), QTime(9, 5, 7))
                               << u"C851EBD2B7C8CB9456309128B93653BA"_s;
    // Shop kind TM, and a key holding '=' with a non-ASCII secret.
    QTest::newRow("mall item, = in the key")
        << u"ab=cd"_s << u"密钥"_s << u"40987654321"_s << u"TM"_s
        << QDateTime(QDate(2014, 1, 2), QTime(23, 59, 0)) << u"0B09328B53497A64FCA561654280DC58"_s;
}

// Builds the request body and log line from fixed settings and compares them with text assembled
// by hand from the same parts.
void TestDownload::itemRequestBody()
{
    QFETCH(QString, appKey);
    QFETCH(QString, secret);
    QFETCH(QString, itemId);
    QFETCH(QString, shopKind);
    QFETCH(QDateTime, now);
    QFETCH(QString, signature);

    RelayRequestSettings settings;
    settings.AppKey = appKey;
    settings.AppSecret = secret;
    settings.ServiceURL = u"http://relay.example:8080/openapi/getdata.aspx"_s;
    settings.RefererURL = u"http://relay.example:8080"_s;
    // Blanks on both sides show trimming before encoding, giving %E5%BC%A0%203 as in
    // encodeAccountCode.
    settings.AccountCode = u" 张 3 "_s;
    settings.ClientVersion = u"1.0.3.12"_s;
    // Only the fields set above matter to this test; the time is passed in, so the body is
    // deterministic.
    const ItemRequest request = BuildItemRequest(settings, itemId, shopKind, now);

    // Nothing percent-encoded but the account code: the timestamp's blank and colons, the
    // commas and points of the fields and an "=" of the key go as they are.
    const QString parameters = u"app_key="_s + appKey + u"&fields="_s + Fields +
                               u"&format=xml&method=xtaobao.item.get&num_iid="_s + itemId +
                               u"&sign_method=md5&timestamp="_s +
                               now.toString(u"yyyy-MM-dd hh:mm:ss"_s) + u"&v=2.0&sign="_s +
                               signature;
    // lqversion and tmortb follow codeid, so the body ends with the shop kind;
    // itemRequestAsksForTheStoredId relies on that ending.
    const QString tail = u"&lqversion=1.0.3.12&tmortb="_s + shopKind;
    // Parameters, then the encoded account code, then the tail, in that order.
    QCOMPARE(QString::fromUtf8(request.body), parameters + u"&codeid=%E5%BC%A0%203"_s + tail);
    QCOMPARE(request.address, settings.ServiceURL);
    // The referer comes back as bytes, ready for a request header.
    QCOMPARE(request.referer, QByteArray("http://relay.example:8080"));
    // The log shows the request but neither the account code nor the secret.
    QCOMPARE(request.loggedLine,
             settings.ServiceURL + u'?' + parameters + u"&codeid=****"_s + tail);
    // The digest does appear in the logged line; only the raw secret must not.
    QVERIFY(!request.loggedLine.contains(secret));

    // The eight name=value pairs that precede sign=, in body order; joined with '&' they must
    // equal the body up to its first "&sign=".
    const QStringList lines = ItemRequestParameters(appKey, itemId, now);
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.join(u'&'), parameters.section(u"&sign="_s, 0, 0));
}

// The item id comes from the stored id, trimmed; the link decides only the shop kind, TM for the
// detail host and TB for the item host, letters compared without case.
void TestDownload::itemRequestAsksForTheStoredId_data()
{
    QTest::addColumn<QString>("storedId");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("itemId");
    QTest::addColumn<QString>("shopKind");

    // Stored id, link, expected item id, expected shop kind.
    QTest::newRow("shop link") << u"7"_s << u"http://item.taobao.com/item.htm?id=7"_s << u"7"_s
                               << u"TB"_s;
    QTest::newRow("mall link") << u"8"_s << u"http://detail.tmall.com/item.htm?id=8"_s << u"8"_s
                               << u"TM"_s;
    // Host and path in capitals still give TM.
    QTest::newRow("mall link typed in capitals")
        << u"3004"_s << u"HTTP://DETAIL.TMALL.COM/ITEM.HTM?ID=3004"_s << u"3004"_s << u"TM"_s;
    QTest::newRow("another parameter before the id")
        << u"52000000401"_s << u"http://detail.tmall.com/item.htm?user_id=22&id=52000000401"_s
        << u"52000000401"_s << u"TM"_s;
    QTest::newRow("another parameter after the id")
        << u"3"_s << u"http://item.taobao.com/item.htm?id=3&spm=1"_s << u"3"_s << u"TB"_s;
    // Blanks around the stored id are dropped before it reaches num_iid.
    QTest::newRow("blanks around the stored id")
        << u" 9 "_s << u"http://item.taobao.com/item.htm?id=9"_s << u"9"_s << u"TB"_s;
}

void TestDownload::itemRequestAsksForTheStoredId()
{
    QFETCH(QString, storedId);
    QFETCH(QString, link);
    QFETCH(QString, itemId);
    QFETCH(QString, shopKind);

    // Derives what to ask for from the stored id and the link.
    const ItemRequestSubject subject = ItemRequestSubjectOf(storedId, link);
    QCOMPARE(subject.itemId, itemId);
    QCOMPARE(subject.shopKind, shopKind);
    // A default settings object with only a version is enough: just the positions of num_iid and
    // tmortb are checked, so the current time may be used.
    RelayRequestSettings settings;
    settings.ClientVersion = u"1.0.0.0"_s;
    const QString body = QString::fromUtf8(
        BuildItemRequest(settings, subject.itemId, subject.shopKind, QDateTime::currentDateTime())
            .body);
    // The '&' after the id shows it ends there and is not the start of a longer number.
    QVERIFY2(body.contains(u"&num_iid="_s + itemId + u'&'), qPrintable(body));
    // tmortb comes last, so the body ends with the shop kind.
    QVERIFY2(body.endsWith(u"&tmortb="_s + shopKind), qPrintable(body));
}

// Posts the built request through a real QNetworkAccessManager to the local server and checks the
// method, body and headers that arrive on the wire.
void TestDownload::itemRequestReachesTheRelayAsBuilt()
{
    TestHttpServer server;
    QVERIFY(server.start());
    // The server answers this one path with a bare XML root; the test checks only what the server
    // received.
    server.serve(u"/openapi/getdata.aspx"_s, "<item_get_response/>", "text/xml");

    RelayRequestSettings settings;
    settings.AppKey = u"k"_s;
    settings.AppSecret = u"s"_s;
    settings.ServiceURL = server.url(u"/openapi/getdata.aspx"_s).toString();
    settings.RefererURL = u"http://"_s + server.hostAndPort();
    settings.AccountCode = u"张"_s;
    settings.ClientVersion = u"1.0.0.0"_s;
    const ItemRequest request =
        BuildItemRequest(settings, u"1"_s, u"TB"_s, QDateTime(QDate(2020, 1, 1), QTime(1, 2, 3)));

    QNetworkAccessManager manager;
    // ItemNetworkRequest turns the built request into the QNetworkRequest that carries its
    // headers.
    QNetworkReply *reply = manager.post(ItemNetworkRequest(request), request.body);
    // QTRY_VERIFY spins the event loop, which the reply needs to make progress; it fails after Qt
    // Test's default timeout.
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();

    // A single received request shows the POST was neither repeated nor redirected.
    QCOMPARE(server.requests().size(), 1);
    const TestHttpServer::Request &received = server.requests().first();
    QCOMPARE(received.method, QByteArray("POST"));
    QCOMPARE(received.body, request.body);
    QCOMPARE(received.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(received.header("Referer"), settings.RefererURL.toUtf8());
    // The user agent is compared byte for byte as a fixed string.
    QCOMPARE(received.header("User-Agent"),
             QByteArray("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; SLCC2; "
                        ".NET CLR 2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; Media Center "
                        "PC 6.0; .NET4.0C; Tablet PC 2.0)"));
}

// One row per .xml answer in the fixture folder, named after the file.
void TestDownload::relayAnswers_data()
{
    QTest::addColumn<QString>("name");

    // Every answer in the folder, so none is forgotten; each has its expectation beside it.
    const QStringList answers =
        QDir(FixtureRoot + u"/answers"_s).entryList({u"*.xml"_s}, QDir::Files, QDir::Name);
    // A floor of seven keeps an empty or misplaced fixture folder from passing with no rows.
    QVERIFY(answers.size() >= 7);
    for (const QString &answer : answers)
        QTest::newRow(qPrintable(answer)) << answer.chopped(4);
}

// Checks one fixture answer: its error state, every 5.6 column of the extracted record, the three
// picture jobs and the creation of both folders.
void TestDownload::relayAnswers()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    // Built with an empty response only for its folder paths.
    const ExtractionInput input = standardInput(QString(), dir.path());
    // The separator is part of each replacement, so an .expected line writes {PIC}name, not
    // {PIC}/name; on Windows QDir::separator() is a backslash.
    const QHash<QString, QString> placeholders{
        {u"{PIC}"_s, input.PictureFolder + QDir::separator()},
        {u"{DESC}"_s, input.DescFolder + QDir::separator()},
        {u"{FILE}"_s, localAddressPrefix()},
    };
    // The .expected file sits beside the answer under the same base name.
    const Expectation expected =
        readExpectation(FixtureRoot + u"/answers/"_s + name + u".expected"_s, placeholders);

    const RelayAnswer answer =
        ReadRelayAnswer(readBytes(FixtureRoot + u"/answers/"_s + name + u".xml"_s));
    // An answer is an error exactly when its .expected file has an error line; both the flag and
    // the message must match.
    QCOMPARE(answer.isError, !expected.error.isEmpty());
    QCOMPARE(answer.errorMessage, expected.error);
    if (answer.isError)
        return;

    // The copy carries the answer text; input keeps its empty Response and is used only for the
    // folder checks below.
    ExtractionInput item = input;
    item.Response = answer.text;
    const ItemExtraction extraction = ProcessXML_Source(item);
    // Every 5.6 column must be listed, so a column added to the layout cannot go unchecked.
    for (const PackageColumn column : PackageColumns(PackageFormat::V56)) {
        const QString columnName = PackageColumnName(column);
        QVERIFY2(expected.columns.contains(columnName), qPrintable(columnName));
        QCOMPARE(extraction.record[column], expected.columns.value(columnName));
    }
    // Rows compared in order against fetch1, fetch2 and fetch3 of the .expected file.
    QCOMPARE(fetchRows(extraction.itemPictures), expected.fetches[1]);
    QCOMPARE(fetchRows(extraction.propertyPictures), expected.fetches[2]);
    QCOMPARE(fetchRows(extraction.descPictures), expected.fetches[3]);
    // Extraction creates both folders; the description folder is made because standardInput turns
    // DescLocal on.
    QVERIFY(QFileInfo(input.PictureFolder).isDir());
    QVERIFY(QFileInfo(input.DescFolder).isDir());
}

// rowIds is the list of ids shown on the page, index for index with the prices the test sets:
// 5.00, 19.90, 29.90.
void TestDownload::pagePrice_data()
{
    QTest::addColumn<bool>("pagePrice");
    QTest::addColumn<QStringList>("rowIds");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("skuProps");

    // The answer's item id first appears at index 1, and again at index 2.
    const QStringList listed{u"1"_s, u"36123456789"_s, u"36123456789"_s};
    // Three SKU entries, separated by ';', whose first fields are the SKU prices 88.00, 89.00 and
    // 90.00.
    const QString answerSkus =
        u"88.00:10:A-01:1627207:28341;89.00:20:B-02:1627207:28338;90.00:0:C-03:1627207:28320;"_s;
    QTest::newRow("off") << false << listed << u"88.00"_s << answerSkus;
    // The first matching index wins: 36123456789 is first at index 1, so 19.90 rather than index
    // 2's 29.90, and every SKU entry's price becomes 19.90 while its other fields stay.
    QTest::newRow("on, first listed row wins")
        << true << listed << u"19.90"_s
        << u"19.90:10:A-01:1627207:28341;19.90:20:B-02:1627207:28338;19.90:0:C-03:1627207:28320;"_s;
    // With the id absent from the page list the item keeps 88.00, yet unlike the "off" row every
    // SKU entry takes that item price too.
    QTest::newRow("on, item not listed")
        << true << QStringList{u"1"_s} << u"88.00"_s
        << u"88.00:10:A-01:1627207:28341;88.00:20:B-02:1627207:28338;88.00:0:C-03:1627207:28320;"_s;
}

void TestDownload::pagePrice()
{
    QFETCH(bool, pagePrice);
    QFETCH(QStringList, rowIds);
    QFETCH(QString, price);
    QFETCH(QString, skuProps);

    QTemporaryDir dir;
    ExtractionInput input =
        standardInput(answerText(u"item_three_skus_with_aliases.xml"_s), dir.path());
    input.PagePrice = pagePrice;
    input.RowIdList = rowIds;
    // Index i here pairs with index i of RowIdList.
    input.RowPagePrices = {u"5.00"_s, u"19.90"_s, u"29.90"_s};
    const ItemExtraction extraction = ProcessXML_Source(input);
    QCOMPARE(extraction.record[PackageColumn::Price], price);
    // SkuProps shows whether per-SKU prices were replaced.
    QCOMPARE(extraction.record[PackageColumn::SkuProps], skuProps);
}

// Checks the debug lines, the signal count and the item line of one extraction, then again with
// remote description pictures and the 5.5 format.
void TestDownload::diagnosticsAndSignals()
{
    QTemporaryDir dir;
    ExtractionInput input = standardInput(
        answerText(u"item_and_property_pictures_outer_id_from_props_name.xml"_s), dir.path());

    const ItemExtraction local = ProcessXML_Source(input);
    QCOMPARE(local.DoneSignals, 1); // three workers still to finish
    const QStringList &lines = local.debugLines;
    // 53 lines in a fixed order; field lines read "c", the field name, a colon and the value, as
    // the checked lines show.
    QCOMPARE(lines.size(), 53);
    QCOMPARE(lines.first(), u"ctitle:手工陶瓷杯"_s);
    // Separator lines at indexes 6, 16 and 22 split the fields into groups; the lines right after
    // two of them are checked below.
    for (const int rule : {6, 16, 22})
        QCOMPARE(lines.at(rule), u"---------"_s);
    QCOMPARE(lines.at(7), u"ctype:2"_s);
    QCOMPARE(lines.at(23), u"cdesc:<p>手工陶瓷杯</p>"_s);
    // The outer id is checked by presence, not position.
    QVERIFY(lines.contains(u"couter_id:AB''12"_s));
    QVERIFY(lines.contains(u"cnick:陶艺小铺"_s));
    QCOMPARE(lines.last(), u"csell_promise:0"_s);

    // The line holds the format's columns, quoted where the layout says.
    QCOMPARE(local.ItemLine.count(QStringView(ItemLineMarker)), 57);
    // Quoted columns are wrapped in double quotes and others are bare; an empty quoted cell is
    // written as a pair of quotes.
    QVERIFY(local.ItemLine.startsWith(u"\"手工陶瓷杯\"{[,]}50012345{[,]}\"\"{[,]}3{[,]}"_s));

    // Without local description pictures only two workers remain, and no folder is made.
    QTemporaryDir other;
    // A fresh folder, so the check that no description folder is made is not spoiled by the first
    // run's folder.
    input = standardInput(input.Response, other.path());
    input.DescLocal = false;
    // Also switches to the 5.5 column set, which the marker count below reflects.
    input.Version56 = false;
    const ItemExtraction remote = ProcessXML_Source(input);
    QCOMPARE(remote.DoneSignals, 2);
    QVERIFY(remote.descPictures.UrlList.isEmpty());
    QVERIFY(!QFileInfo::exists(input.DescFolder));
    // 49 markers: the 5.5 line's 50 cells.
    QCOMPARE(remote.ItemLine.count(QStringView(ItemLineMarker)), 49);
}

// Each address maps to a fixed lower-case hex name that is compared exactly.
void TestDownload::pictureNames_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");

    // Digests taken with md5sum; the Chinese address over its GBK bytes (iconv -t GBK).
    QTest::newRow("http") << u"http://img.example/bao/uploaded/i2/p2.jpg"_s
                          << u"8460daeb12f1e6e0be17b9b9056a5a4a"_s;
    // The scheme is part of what is hashed, so the same path over http and https gives two names.
    QTest::newRow("same picture over https")
        << u"https://img.example/bao/uploaded/i2/p2.jpg"_s << u"c524eb3faa741d5888927fd9a6bc4f5f"_s;
    QTest::newRow("Chinese address")
        << u"http://img.example/图片/宝贝.jpg"_s << u"c1d57b2c60c672657a60173ce9de4f7f"_s;
}

void TestDownload::pictureNames()
{
    QFETCH(QString, address);
    QFETCH(QString, name);
    QCOMPARE(PictureFileName(address), name);
    // PictureFilePath joins folder, the platform separator, the name and the .tbi extension.
    QCOMPARE(PictureFilePath(u"/p/pkg"_s, address),
             u"/p/pkg"_s + QDir::separator() + name + u".tbi"_s);
}

// Shows that item pictures already on disk are left out of the fetch job but stay listed, while
// property pictures are always fetched.
void TestDownload::itemPictureOnDiskIsNotFetchedAgain()
{
    QTemporaryDir dir;
    const QString response =
        answerText(u"item_and_property_pictures_outer_id_from_props_name.xml"_s);
    const QString folder = dir.filePath(u"pkg"_s);
    QVERIFY(QDir().mkpath(folder));
    // p1 and q are made on disk before the scan; p2 is not.
    const QString p1 = PictureFilePath(folder, u"http://img.example/bao/uploaded/i1/p1.jpg"_s);
    const QString q = PictureFilePath(folder, u"http://img.example/bao/uploaded/i3/q.jpg"_s);
    // Empty files are enough to count as already present.
    for (const QString &earlier : {p1, q}) {
        QFile file(earlier);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // Only p2, over https, goes to the job; p1 already exists.
    const PictureEntries items = CollectItemPictures(response, folder);
    QCOMPARE(items.job.UrlList, QStringList{u"https://img.example/bao/uploaded/i2/p2.jpg"_s});
    // Both item pictures are still listed, each entry led by its file's hex name; the second is
    // the https p2 name from pictureNames.
    QCOMPARE(items.picture, u"5bcada29d1b2ce88eaa3afbda180c764:1:0:|;"
                            "c524eb3faa741d5888927fd9a6bc4f5f:1:1:|;"_s);
    // One status entry per listed picture.
    QCOMPARE(items.pictureStatus, u"1;1;"_s);

    // A property picture is fetched again whatever lies there.
    const PictureEntries properties = CollectPropertyPictures(response, folder);
    // q's path is in the job even though q.tbi exists.
    QCOMPARE(properties.job.FileList, QStringList{q});
    QCOMPARE(properties.pictureStatus, u"1;"_s);

    // No block at all: nothing listed, an empty job for the worker.
    const PictureEntries none = CollectItemPictures(u"<item></item>"_s, folder);
    // No picture entries and no URLs.
    QVERIFY(none.picture.isEmpty() && none.job.UrlList.isEmpty());
}

// Rows of description text, both flags, the expected rewritten text and the URLs that must end up
// in the fetch job.
void TestDownload::rewriteDescription_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("descLocal");
    QTest::addColumn<bool>("clearLink");
    // Replaced after the call, since the temporary folder is known only then.
    QTest::addColumn<QString>("expected"); // {F} stands for the folder's file address + separator
    QTest::addColumn<QStringList>("fetched");

    // An address wrapped in &quot; entities, the way descriptions arrive; rows expect it decoded
    // to plain quotes.
    const QString a = u"src=&quot;http://i.example/x/a.jpg&quot;"_s;
    // &lt;, &gt; and &quot; are decoded before &amp;, so &amp;lt; stops at &lt;, while &nbsp; is
    // decoded after &amp;, so &amp;nbsp; ends as a blank.
    QTest::newRow("entities in their order")
        << u"&amp;nbsp;|&amp;lt;|&amp;quot;|&lt;b&gt;"_s << false << false << u" |&lt;|&quot;|<b>"_s
        << QStringList();
    // Each pair of adjacent double quotes becomes four, scanning left to right; in t=""" the first
    // two become four and the third stays, giving five.
    QTest::newRow("pairs of double quotes doubled")
        << u"alt=&quot;&quot; t=\"\"\""_s << false << false << u"alt=\"\"\"\" t=\"\"\"\"\""_s
        << QStringList();
    // With clearLink off, link tags pass untouched.
    QTest::newRow("links kept") << u"<a href=\"u\">x</a><A>y</A>"_s << false << false
                                << u"<a href=\"u\">x</a><A>y</A>"_s << QStringList();
    // With clearLink on, a bare <a> or <A> is dropped, "<a " or "<A " turns into "<div ", and each
    // closing </a> or </A> becomes </div>.
    QTest::newRow("links removed")
        << u"<a>w</a><a href=\"u\">x</a><A>y</A><A href=v>z</A>"_s << false << true
        << u"w</div><div href=\"u\">x</div>y</div><div href=v>z</div>"_s << QStringList();
    // Without local pictures only entities are decoded and nothing is fetched.
    QTest::newRow("pictures stay on the web")
        << a << false << false << u"src=\"http://i.example/x/a.jpg\""_s << QStringList();
    // A repeated address is fetched once and both places point at the one local file.
    QTest::newRow("address twice, fetched once")
        << a + a << true << false << u"src=\"{F}a.jpg\"src=\"{F}a.jpg\""_s
        << QStringList{u"http://i.example/x/a.jpg"_s};
    // The local name is the last path segment, so two hosts' a.jpg share one file name while both
    // addresses stay in the job.
    QTest::newRow("same last segment, one file")
        << a + u"src=&quot;http://j.example/y/a.jpg&quot;"_s << true << false
        << u"src=\"{F}a.jpg\"src=\"{F}a.jpg\""_s
        << QStringList{u"http://i.example/x/a.jpg"_s, u"http://j.example/y/a.jpg"_s};
    // The '?' is dropped from the file name and the rest of the query kept, giving b.jpgw=1; the
    // fetched address keeps its query.
    QTest::newRow("query cleaned from the name")
        << u"<img src=\"http://i.example/b.jpg?w=1\">"_s << true << false
        << u"<img src=\"{F}b.jpgw=1\">"_s << QStringList{u"http://i.example/b.jpg?w=1"_s};
    // An address without '/' is its own name, and replacing t leaves the t letters inside an
    // already rewritten local path alone.
    QTest::newRow("short addresses, not inside the local ones")
        << u"<img src=\"t\"><img src=\"k\">"_s << true << false
        << u"<img src=\"{F}t\"><img src=\"{F}k\">"_s << QStringList{u"t"_s, u"k"_s};
    // Without a closing quote no address is taken: entities are decoded and nothing is fetched.
    QTest::newRow("start marker without end")
        << u"src=&quot;http://i.example/c.jpg"_s << true << false
        << u"src=\"http://i.example/c.jpg"_s << QStringList();
}

void TestDownload::rewriteDescription()
{
    QFETCH(QString, description);
    QFETCH(bool, descLocal);
    QFETCH(bool, clearLink);
    QFETCH(QString, expected);
    QFETCH(QStringList, fetched);

    QTemporaryDir dir;
    const QString folder = dir.filePath(u"pkg_DESC"_s);
    // RewriteDescription takes the folder path and decides for itself whether to create it.
    const RewrittenDescription result =
        RewriteDescription(description, folder, descLocal, clearLink);
    // Uses the same prefix and separator the rewrite puts before local file names.
    expected.replace(u"{F}"_s, localAddressPrefix() + folder + QDir::separator());
    QCOMPARE(result.text, expected);
    QCOMPARE(result.job.UrlList, fetched);
    // The folder exists exactly when descLocal is set, even for a description with nothing to
    // fetch.
    QCOMPARE(QFileInfo(folder).isDir(), descLocal);
}

// Addresses whose last segment, taken as a file name, could leave the folder or be unusable as a
// name.
void TestDownload::descriptionPicturesStayInTheirFolder_data()
{
    QTest::addColumn<QString>("address");

    // The name is all after the last "/" of an address from the answer.
    QTest::newRow("backslashes up") << u"http://i.example/a\\..\\..\\evil.jpg"_s;
    // The last segment is "..".
    QTest::newRow("dot dot") << u"http://i.example/x/.."_s;
    // The whole address is ".", with no '/' at all.
    QTest::newRow("dot") << u"."_s;
    // A drive letter and colon in the last segment.
    QTest::newRow("drive colon") << u"http://i.example/C:evil.jpg"_s;
    QTest::newRow("drive path") << u"C:\\Windows\\evil.jpg"_s;
    // A TAB, which lies below the blank in the check.
    QTest::newRow("control character") << u"http://i.example/a\tb.jpg"_s;
    // Entities in the query are decoded first, so the name is built from the decoded text and the
    // description must point at that same file.
    QTest::newRow("entity in the query") << u"http://i.example/q.jpg?a=1&amp;b=2&lt;"_s;
    // Windows drops the dots and blanks a name ends with, so these would name the folder or
    // its parent there.
    QTest::newRow("dots and a blank") << u"http://i.example/x/. ."_s;
    QTest::newRow("dot dot blank dot") << u"http://i.example/x/.. ."_s;
}

// Checks that each hostile address is still fetched, into a file directly inside the folder whose
// name has no separator, colon or control character and does not shrink to nothing.
void TestDownload::descriptionPicturesStayInTheirFolder()
{
    QFETCH(QString, address);

    QTemporaryDir dir;
    const QString folder = dir.filePath(u"pkg_DESC"_s);
    // Both flags on; the address is the whole src value.
    const RewrittenDescription result =
        RewriteDescription(u"<img src=\""_s + address + u"\">"_s, folder, true, true);
    QCOMPARE(result.job.UrlList, QStringList{address});
    const QString file = result.job.FileList.first();
    // Strips the folder and one separator character; the next comparison proves the file sits
    // directly inside the folder.
    const QString name = file.mid(folder.size() + 1);
    QCOMPARE(file, folder + QDir::separator() + name);
    // Safe on every platform: no separator, no colon, no control character, and something left
    // once the dots and blanks at its end are dropped.
    for (const QChar c : name)
        QVERIFY2(c != u'/' && c != u'\\' && c != u':' && c >= u' ', qPrintable(name));
    // Counts what remains after trailing dots and blanks are stripped; "x/. ." must not reduce to
    // nothing.
    qsizetype kept = name.size();
    while (kept > 0 && (name.at(kept - 1) == u'.' || name.at(kept - 1) == u' '))
        --kept;
    QVERIFY2(kept > 0, qPrintable(name));
    // The description points at that very file, after its entities were decoded.
    QCOMPARE(result.text, u"<img src=\""_s + localAddressPrefix() + file + u"\">"_s);
}

// One row per package format, each naming the file with the expected bytes.
void TestDownload::packageMatchesExpectedFile_data()
{
    QTest::addColumn<bool>("version56");
    QTest::addColumn<QString>("expectedFile");

    QTest::newRow("5.5") << false << u"three_skus_then_pictures_5.5.csv"_s;
    QTest::newRow("5.6") << true << u"three_skus_then_pictures_5.6.csv"_s;
}

// Writes two items into one package and compares the whole file with the stored bytes.
void TestDownload::packageMatchesExpectedFile()
{
    QFETCH(bool, version56);
    QFETCH(QString, expectedFile);

    QTemporaryDir dir;
    // A non-ASCII file name checks that the path survives the write.
    const QString package = dir.filePath(u"淘宝助理数据包_1312200905.csv"_s);
    const PackageFormat format = version56 ? PackageFormat::V56 : PackageFormat::V55;
    // False for the first answer creates the file with its header; true for the second appends one
    // line.
    bool exists = false;
    for (const QString &answer : {u"item_three_skus_with_aliases.xml"_s,
                                  u"item_and_property_pictures_outer_id_from_props_name.xml"_s}) {
        ExtractionInput input = standardInput(answerText(answer), dir.path());
        // Description pictures stay remote, so the expected bytes do not depend on the temporary
        // folder's path.
        input.DescLocal = false;
        input.Version56 = version56;
        const ItemExtraction extraction = ProcessXML_Source(input);
        // An empty string means success; any other value is the error text.
        QCOMPARE(ExportCSV5_5(extraction.ItemLine, package, exists, format), QString());
        // Every later answer appends to the file the first one made.
        exists = true;
    }
    // The comparison covers the byte-order mark, the header and both lines.
    QCOMPARE(readBytes(package), readBytes(FixtureRoot + u"/packages/"_s + expectedFile));
}

// Checks the 5.6 header's column names against reference packages when they are present, then
// derives the expected 5.5 header from it.
void TestDownload::packageHeaderMatchesTheImporters()
{
    // The listing tool's own packages carry the 5.6 columns first, then columns of its later
    // versions.
    const QDir reference(QStringLiteral(ORVANE_REFERENCE_PACKAGES));
    const QStringList packages = reference.entryList({u"*.csv"_s}, QDir::Files);
    // Skipped rather than failed where the reference folder holds no packages.
    if (packages.isEmpty())
        QSKIP("no reference packages here");

    // The header is CRLF-separated lines; the second holds the TAB-separated column names.
    const QStringList ours = PackageHeader(PackageFormat::V56).split(u"\r\n"_s).at(1).split(u'\t');
    QCOMPARE(ours.size(), 58);
    for (const QString &package : packages) {
        const QByteArray bytes = readBytes(reference.filePath(package));
        // Reference files start with the UTF-16 little-endian byte-order mark FF FE.
        QVERIFY(bytes.startsWith("\xFF\xFE"));
        // The rest is read as UTF-16 code units; (size - 2) / 2 drops an odd trailing byte.
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        const QStringList lines = text.split(u'\n');
        QVERIFY2(lines.at(0).startsWith(u"version 1.00"), qPrintable(package));
        QCOMPARE(lines.at(1).split(u'\t').mid(0, 58), ours);
    }

    // 5.5 is 5.6 without its eight newer columns.
    QStringList older = ours;
    // removeOne takes out each named column once and keeps the others in order, so the 5.5 header
    // must be the 5.6 list minus these eight.
    for (const QString &newer :
         {u"buyareatype"_s, u"global_stock_country"_s, u"custom_design_flag"_s, u"wireless_desc"_s,
          u"barcode"_s, u"sku_barcode"_s, u"newprepay"_s, u"subtitle"_s})
        older.removeOne(newer);
    // The header's second line holds the column names, as for 5.6.
    QCOMPARE(PackageHeader(PackageFormat::V55).split(u"\r\n"_s).at(1).split(u'\t'), older);
}

// Derives both folder paths from a package path given in backslash form.
void TestDownload::packageFolders()
{
    // Only the length is cut, whatever the extension.
    for (const QString &package : {u"D:\\a\\b.csv"_s, u"D:\\a\\b.txt"_s}) {
        // The same folders for both extensions.
        const PackageFolders folders = PackageFoldersFor(package);
        QCOMPARE(folders.PictureFolder, u"D:\\a\\b"_s);
        // The description folder is the picture folder's path with _DESC appended.
        QCOMPARE(folders.DescFolder, u"D:\\a\\b_DESC"_s);
    }
}

// Rows of the file's text before the write, the exists flag, the item line and the file's text
// after it.
void TestDownload::packageWrites_data()
{
    QTest::addColumn<QString>("before"); // the file's text before, empty: no file
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("after"); // empty: the write fails and the file stays as it was

    const QString header55 = PackageHeader(PackageFormat::V55);
    // Cells joined by {[,]} come out TAB-separated; a new file gets the byte-order mark, the
    // format's header and CRLF before the line, with no line break at the end.
    QTest::newRow("new file") << QString() << false << u"\"a\"{[,]}1"_s
                              << u"\uFEFF"_s + header55 + u"\r\n\"a\"\t1"_s;
    // exists false truncates whatever was there, mark included, and starts over.
    QTest::newRow("overwrite replaces")
        << u"\uFEFFold\r\nlines"_s << false << u"x"_s << u"\uFEFF"_s + header55 + u"\r\nx"_s;
    // An append adds CRLF and the line with no second mark; a CR inside a quoted value is written
    // as it is.
    QTest::newRow("append keeps one mark")
        << u"\uFEFFH\r\n1"_s << true << u"2{[,]}\"a\rb\""_s << u"\uFEFFH\r\n1\r\n2\t\"a\rb\""_s;
    // Appending to a file that is not there fails and must not create it.
    QTest::newRow("append to a missing file") << QString() << true << u"x"_s << QString();
}

// Writes or appends one line as a row says, then checks the resulting bytes or the error, and
// finally an append into a folder that does not exist.
void TestDownload::packageWrites()
{
    QFETCH(QString, before);
    QFETCH(bool, exists);
    QFETCH(QString, line);
    QFETCH(QString, after);

    QTemporaryDir dir;
    const QString package = dir.filePath(u"包.csv"_s);
    // Raw UTF-16 code units in host byte order; with U+FEFF at the start this gives FF FE on a
    // little-endian host.
    const auto utf16 = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    // An empty before means no file at all, not an empty file.
    if (!before.isEmpty()) {
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(utf16(before));
    }

    // exists tells ExportCSV5_5 to append rather than to create or overwrite.
    const QString error = ExportCSV5_5(line, package, exists, PackageFormat::V55);
    // An empty after marks a failing row: an error is returned and the file's existence is
    // unchanged.
    if (after.isEmpty()) {
        QVERIFY(!error.isEmpty());
        QCOMPARE(QFileInfo::exists(package), !before.isEmpty());
    } else {
        QCOMPARE(error, QString());
        QCOMPARE(readBytes(package), utf16(after));
    }

    // A package in a folder that is not there is an error, and nothing is made.
    const QString lost = dir.filePath(u"missing/包.csv"_s);
    // No folder is created on the way.
    QVERIFY(!ExportCSV5_5(line, lost, false, PackageFormat::V56).isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath(u"missing"_s)));
}

// Rows of the bytes a killed append left after a whole first line, what stood beside them as a
// journal and whether the next append must cut those bytes away.
void TestDownload::appendCutsALineAKillLeftUnfinished_data()
{
    QTest::addColumn<QByteArray>("tail"); // what follows the whole first line
    QTest::addColumn<QString>("journal"); // what the kill left beside: recorded, none or torn
    QTest::addColumn<bool>("cut");

    // A whole 5.5 line as the file stores it: a quoted title, then one TAB-separated cell for each
    // further column.
    QString whole = u"\"t\""_s;
    for (qsizetype i = 1; i < PackageColumns(PackageFormat::V55).size(); ++i)
        whole += u"\t1"_s;
    const auto utf16 = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    // The bytes an append would add: CRLF, then the line, in UTF-16.
    const QByteArray line = utf16(u"\r\n"_s + whole);
    // Killed inside an append: the journal holds the size before it.
    QTest::newRow("nothing after it") << QByteArray() << u"recorded"_s << false;
    // Half the line, rounded down to an even byte count by & ~1, so it ends between two code
    // units.
    QTest::newRow("a line cut between cells")
        << line.left(line.size() / 2 & ~1) << u"recorded"_s << true;
    // Three bytes short, so it ends halfway through a UTF-16 code unit.
    QTest::newRow("a line cut inside a character")
        << line.left(line.size() - 3) << u"recorded"_s << true;
    // Four bytes: just CR and LF in UTF-16.
    QTest::newRow("only the line break") << line.left(4) << u"recorded"_s << true;
    // A power cut can leave the place of the line unwritten.
    QTest::newRow("zeros where the line was going")
        << QByteArray(line.size(), '\0') << u"recorded"_s << true;
    // Killed after the line, before its row was marked: it is written again.
    QTest::newRow("a whole line not yet marked") << line << u"recorded"_s << true;
    // Without a journal every line is whole, whatever it holds.
    QTest::newRow("a whole line") << line << u"none"_s << false;
    // A TAB inside a quoted value, so the line has one more TAB than cells.
    QTest::newRow("a whole line with a TAB in a value")
        << utf16(u"\r\n\"a\tb\""_s + whole.mid(3)) << u"none"_s << false;
    // A CR LF inside a quoted value, as one short line.
    QTest::newRow("a line break in a value") << utf16(u"\r\n\"a\r\nb\"\t1"_s) << u"none"_s << false;
    // Fewer columns than the format; without a journal it still stays.
    QTest::newRow("a line of fewer columns") << utf16(u"\r\n\"a\"\t1"_s) << u"none"_s << false;
    // Killed while the journal was written: the package was not touched yet.
    QTest::newRow("a journal cut short") << line << u"torn"_s << false;
}

// Writes one line, lays down a journal as the row says, appends the row's bytes by hand, then
// appends through ExportCSV5_5 and checks whether those bytes were cut.
void TestDownload::appendCutsALineAKillLeftUnfinished()
{
    QFETCH(QByteArray, tail);
    QFETCH(QString, journal);
    QFETCH(bool, cut);

    QTemporaryDir dir;
    const QString package = dir.filePath(u"a.csv"_s);
    // The journal lives at a path derived from the package's.
    const QString journalFile = PackageJournalPath(package);
    // Built from ItemLineMarker, so it is stored with TABs and matches the whole line of the data
    // rows.
    QString first = u"\"first\""_s;
    for (qsizetype i = 1; i < PackageColumns(PackageFormat::V55).size(); ++i)
        first += QString::fromUtf16(ItemLineMarker) + u"0"_s;
    // A new package: mark, header and this one line.
    QCOMPARE(ExportCSV5_5(first, package, false, PackageFormat::V55), QString());
    const QByteArray whole = readBytes(package);
    // The recorded case uses the real call, which stores the current size; the torn case writes a
    // bare number by hand.
    if (journal == u"recorded"_s) {
        QCOMPARE(RecordPackageSize(package), QString());
    } else if (journal == u"torn"_s) {
        QFile file(journalFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A tenth of the size, with no line ending.
        file.write(QByteArray::number(whole.size() / 10));
    }
    {
        // Adds the row's bytes behind ExportCSV5_5's back, the way a killed append would leave
        // them.
        QFile file(package);
        QVERIFY(file.open(QIODevice::Append));
        file.write(tail);
    }

    // The append reads the journal first; when it cuts, the file goes back to the recorded size,
    // then the new line follows.
    QCOMPARE(ExportCSV5_5(u"\"next\""_s, package, true, PackageFormat::V55), QString());
    // CRLF and the quoted word next in UTF-16 little-endian, written out as 16 bytes.
    const QByteArray next = QByteArray("\r\0\n\0\"\0n\0e\0x\0t\0\"\0", 16);
    // Cut: exactly the first line and the new one; not cut: the row's bytes stay between them.
    QCOMPARE(readBytes(package), (cut ? whole : whole + tail) + next);
    // The journal is gone after every successful append, cut or not.
    QVERIFY(!QFileInfo::exists(journalFile));

    // A new package of the same name is never cut by the journal of the one before.
    {
        // A stale journal claiming 10 bytes.
        QFile file(journalFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("10\n");
    }
    // Overwriting must clear that journal, or the append after it would cut the new package to 10
    // bytes.
    QCOMPARE(ExportCSV5_5(first, package, false, PackageFormat::V55), QString());
    QVERIFY(!QFileInfo::exists(journalFile));
    // The line follows the whole first line, nothing cut.
    QCOMPARE(ExportCSV5_5(u"\"next\""_s, package, true, PackageFormat::V55), QString());
    QCOMPARE(readBytes(package), whole + next);

    // A file that is no package of ours is never cut.
    const QString other = dir.filePath(u"other.csv"_s);
    // A mark and two short lines, but not our header.
    const QByteArray otherBytes("\xFF\xFE"
                                "a\0\r\0\n\0b\0",
                                10);
    {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(otherBytes);
    }
    // Appending to it only adds to its end.
    QCOMPARE(ExportCSV5_5(u"x"_s, other, true, PackageFormat::V55), QString());
    // Its original bytes stay at the front.
    QVERIFY(readBytes(other).startsWith(otherBytes));
}

// Four things that can stand under the package's name when the next append finds a journal
// recording the one-line package.
void TestDownload::journalCutsOnlyThePackageItRecorded_data()
{
    // What stands under the package's name when the next append finds the journal that a
    // kill left after the first line.
    QTest::addColumn<QString>("replacement");
    // Another package, longer than the record, whose bytes before the recorded end differ.
    QTest::newRow("another, longer package") << u"another"_s;
    // The same package with one byte changed before the recorded end and a partial line after it.
    QTest::newRow("the package edited before the recorded end") << u"edited"_s;
    // The whole package followed by text that is not a CRLF-led line.
    QTest::newRow("something else than a line after it") << u"foreign tail"_s;
    // Ten bytes shorter than the record, so there is nothing after it to cut.
    QTest::newRow("a shorter file") << u"shorter"_s;
}

// In every case the journal is dropped unused and the new line follows what stood there untouched.
void TestDownload::journalCutsOnlyThePackageItRecorded()
{
    QFETCH(QString, replacement);

    const auto utf16 = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    const auto lineOf = [](const QString &title) {
        QString line = u'"' + title + u'"';
        for (qsizetype i = 1; i < PackageColumns(PackageFormat::V55).size(); ++i)
            line += QString::fromUtf16(ItemLineMarker) + u"0"_s;
        return line;
    };
    QTemporaryDir dir;
    const QString package = dir.filePath(u"a.csv"_s);
    QCOMPARE(ExportCSV5_5(lineOf(u"first"_s), package, false, PackageFormat::V55), QString());
    const QByteArray whole = readBytes(package);
    // The journal now records the size of the one-line package.
    QCOMPARE(RecordPackageSize(package), QString());

    QByteArray standing;
    if (replacement == u"another"_s) {
        // Another run's package, written under the same name by hand, longer than the record.
        const QString other = dir.filePath(u"other.csv"_s);
        // Built in a second file and then copied over the package below.
        QCOMPARE(ExportCSV5_5(lineOf(u"other one"_s), other, false, PackageFormat::V55), QString());
        QCOMPARE(ExportCSV5_5(lineOf(u"other two"_s), other, true, PackageFormat::V55), QString());
        standing = readBytes(other);
        // Longer than the record, so a cut at the recorded size would be possible here.
        QVERIFY(standing.size() > whole.size());
    } else if (replacement == u"edited"_s) {
        standing = whole;
        // The byte at size - 2 is the low byte of the last code unit, the final cell's '0'; it
        // becomes '9', so the recorded part no longer matches.
        standing[standing.size() - 2] = '9';
        // The first 20 bytes of a CRLF-led line, as a kill would leave them.
        standing += utf16(u"\r\n"_s + lineOf(u"cut"_s)).left(20);
    } else if (replacement == u"foreign tail"_s) {
        // A TAB-led tail with no CRLF before it.
        standing = whole + utf16(u"\tnot a line of ours"_s);
    } else {
        // Ten bytes, five code units, short of the record.
        standing = whole.left(whole.size() - 10);
    }
    {
        QFile file(package);
        // Truncate replaces the package's bytes while the journal stays.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(standing), standing.size());
    }

    QCOMPARE(ExportCSV5_5(u"\"next\""_s, package, true, PackageFormat::V55), QString());
    // What stood there, then CRLF and the new line.
    QCOMPARE(readBytes(package), standing + utf16(u"\r\n\"next\""_s));
    QVERIFY(!QFileInfo::exists(PackageJournalPath(package)));
}

// Three kinds of thing placed at the journal's path instead of a regular file.
void TestDownload::journalThatIsNoFileIsNeverFollowed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << u"folder"_s;
    QTest::newRow("a link to a file") << u"link"_s;
    QTest::newRow("a link to nothing") << u"dangling"_s;
}

// While the journal path holds no regular file, appends and size records fail with the
// not-a-regular-file message and nothing is written; a link's target is never touched.
void TestDownload::journalThatIsNoFileIsNeverFollowed()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    const QString package = dir.filePath(u"a.csv"_s);
    QCOMPARE(ExportCSV5_5(u"\"first\""_s, package, false, PackageFormat::V55), QString());
    const QByteArray whole = readBytes(package);
    const QString journal = PackageJournalPath(package);
    const QString target = dir.filePath(u"target"_s);
    if (kind == u"folder"_s) {
        // A folder at the journal's path.
        QVERIFY(QDir().mkpath(journal));
    } else {
        if (kind == u"link"_s) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A target holding "2\n", which, read as a journal, would cut the package to 2 bytes.
            file.write("2\n");
        }
        // Without the file above the link points at nothing.
        QVERIFY(QFile::link(target, journal));
    }

    // Nothing goes to the package while the journal cannot be its own; the thing there and
    // what it points at stay as they are.
    const QString error = ExportCSV5_5(u"\"next\""_s, package, true, PackageFormat::V55);
    // The error names the journal as no regular file.
    QVERIFY2(error.contains(u"不是一个普通文件"_s), qPrintable(error));
    QCOMPARE(readBytes(package), whole);
    // A link's target keeps its bytes, and a dangling link's target is never created.
    if (kind == u"link"_s)
        QCOMPARE(readBytes(target), QByteArray("2\n"));
    else
        QVERIFY(!QFileInfo::exists(target));
    // RecordPackageSize refuses the same way, and the package stays unchanged after it.
    QCOMPARE(RecordPackageSize(package).contains(u"不是一个普通文件"_s), true);
    QCOMPARE(readBytes(package), whole);

    // A new package clears the way: the thing there goes, what a link pointed at stays.
    if (kind != u"folder"_s) {
        // For the two links, a new package replaces the link at the journal's path.
        QCOMPARE(ExportCSV5_5(u"\"first\""_s, package, false, PackageFormat::V55), QString());
        // Whatever stands there afterwards is no link.
        QVERIFY(!QFileInfo(journal).isSymLink());
        QCOMPARE(ExportCSV5_5(u"\"next\""_s, package, true, PackageFormat::V55), QString());
        if (kind == u"link"_s)
            QCOMPARE(readBytes(target), QByteArray("2\n"));
        else
            QVERIFY(!QFileInfo::exists(target));
    }
}

// Shows that an append the file-size limit stops returns the system's error and leaves the
// package's bytes as they were.
void TestDownload::failedAppendKeepsThePackage()
{
    QTemporaryDir dir;
    const QString package = dir.filePath(u"a.csv"_s);
    QString first = u"\"first\""_s;
    // A 5.6 line of empty cells after the title.
    for (qsizetype i = 1; i < PackageColumns(PackageFormat::V56).size(); ++i)
        first += QString::fromUtf16(ItemLineMarker);
    QCOMPARE(ExportCSV5_5(first, package, false, PackageFormat::V56), QString());
    const QByteArray kept = readBytes(package);

    QString error;
    {
        // The limit allows 9 bytes past the current size; the append needs CRLF and the
        // 13-character quoted text, 30 bytes in UTF-16. The scope ends the limit before the
        // package is read back.
        FileSizeLimit full{rlim_t(kept.size() + 9)};
        error = ExportCSV5_5(u"\"second item\""_s, package, true, PackageFormat::V56);
    }
    // The returned error is the system's text for EFBIG.
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(readBytes(package), kept);
}

// Rows of header layout, the first line's format, the appended lines' format, and a column holding
// a special value.
void TestDownload::packageAppendsKeepEveryLine_data()
{
    QTest::addColumn<QString>("header");     // the package's layout: 5.5, 5.6 or wider
    QTest::addColumn<bool>("firstIs56");     // the format of the line that begins the package
    QTest::addColumn<bool>("appendedAre56"); // the format of the two lines appended after it
    QTest::addColumn<int>("column");         // the column that holds `value` in every line
    QTest::addColumn<QString>("value");

    QTest::newRow("a description holding CR LF")
        << u"5.6"_s << true << true << int(PackageColumn::Description)
        << u"<p>第一段</p>\r\n<p>第二段</p>"_s;
    QTest::newRow("an alias holding CR LF")
        << u"5.6"_s << true << true << int(PackageColumn::PropAlias)
        << u"1627207:28320:红\r\n色;1627207:28341:蓝"_s;
    // A 5.6 package with 5.5 lines appended: each line keeps its own column count.
    QTest::newRow("5.5 lines under a 5.6 header")
        << u"5.6"_s << true << false << int(PackageColumn::Title) << u"短袖"_s;
    QTest::newRow("5.5 lines under a wider header")
        << u"wider"_s << false << false << int(PackageColumn::Title) << u"短袖"_s;
    // CR LF and TAB inside a description in 5.5 lines under a 5.6 header.
    QTest::newRow("5.5 lines with CR LF under a 5.6 header")
        << u"5.6"_s << true << false << int(PackageColumn::Description) << u"a\r\n\tb\r\n"_s;
}

// Writes one line under the chosen header, appends two more and checks both the exact bytes and
// how PackageRecords splits them.
void TestDownload::packageAppendsKeepEveryLine()
{
    QFETCH(QString, header);
    QFETCH(bool, firstIs56);
    QFETCH(bool, appendedAre56);
    QFETCH(int, column);
    QFETCH(QString, value);

    // Fills every 5.6 column with the line's number, puts value in the chosen column and builds
    // the line in the given format.
    const auto lineOf = [&](int number, PackageFormat format) {
        ItemRecord record;
        for (const PackageColumn each : PackageColumns(PackageFormat::V56))
            record[each] = QString::number(number);
        record[PackageColumn(column)] = value;
        return BuildItemLine(record, format);
    };
    // Turns the marker into the TAB the file stores.
    const auto tabbed = [](QString line) {
        return line.replace(QString::fromUtf16(ItemLineMarker), u"\t"_s);
    };
    const auto utf16 = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };

    // The listing tool's own exports carry more columns than 5.6.
    QString headerText = PackageHeader(PackageFormat::V56);
    // Five more columns on each of the three header lines, with empty cells on the first.
    if (header == u"wider"_s) {
        QStringList lines = headerText.split(u"\r\n"_s);
        lines[0] += u"\t\t\t\t\t"_s;
        lines[1] += u"\tqualification\tadd_qualification\to2o_bind_service\tv1\tv2"_s;
        lines[2] += u"\t资质\t增加资质\t关联线下服务\tv1\tv2"_s;
        headerText = lines.join(u"\r\n"_s);
    } else if (header == u"5.5"_s) {
        headerText = PackageHeader(PackageFormat::V55);
    }

    QTemporaryDir dir;
    const QString package = dir.filePath(u"包.csv"_s);
    const QString first = lineOf(1, firstIs56 ? PackageFormat::V56 : PackageFormat::V55);
    // The wider header is written by hand with its mark, since ExportCSV5_5 writes only its own
    // headers.
    if (header == u"wider"_s) {
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xFE");
        file.write(utf16(headerText + u"\r\n"_s + tabbed(first)));
    } else {
        // The first line may be 5.5 under a 5.6 header; the header follows the row, the line its
        // own flag.
        QCOMPARE(ExportCSV5_5(first, package, false,
                              header == u"5.6"_s ? PackageFormat::V56 : PackageFormat::V55),
                 QString());
    }
    // Two more runs, one line each.
    const PackageFormat appended = appendedAre56 ? PackageFormat::V56 : PackageFormat::V55;
    // The header stays as it was and each line is added with CRLF before it.
    QString expected = headerText + u"\r\n"_s + tabbed(first);
    for (int number = 2; number <= 3; ++number) {
        QCOMPARE(ExportCSV5_5(lineOf(number, appended), package, true, appended), QString());
        expected += u"\r\n"_s + tabbed(lineOf(number, appended));
    }
    // The mark, then the text; no journal is left behind.
    QCOMPARE(readBytes(package), QByteArray("\xFF\xFE") + utf16(expected));
    QVERIFY(!QFileInfo::exists(PackageJournalPath(package)));

    // Read as the listing tool reads it: every line whole, with its columns.
    const QList<QStringList> records = PackageRecords(readBytes(package));
    QCOMPARE(records.size(), 6);
    // The first item keeps its own format's column count, the appended two theirs.
    QCOMPARE(records.at(3).size(),
             PackageColumns(firstIs56 ? PackageFormat::V56 : PackageFormat::V55).size());
    for (qsizetype i = 4; i < records.size(); ++i)
        QCOMPARE(records.at(i).size(), PackageColumns(appended).size());
}

// Rows of format, the value put in every column, and the text a bare column holds for it.
void TestDownload::itemLineKeepsTheHeadersColumns_data()
{
    QTest::addColumn<bool>("version56");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("bare"); // the value as a column without quotes holds it

    // Every value holds what could end a cell or a line, and the item line's own separator.
    const QString value = u"a\tb\r\nc\nd{[,]}e\rf"_s;
    // Each TAB, CR, LF and marker becomes one blank, so CR LF becomes two.
    QTest::newRow("5.5") << false << value << u"a b  c d e f"_s;
    QTest::newRow("5.6") << true << value << u"a b  c d e f"_s;
    // A cell that begins with a double quote is read up to the next quote before a TAB.
    QTest::newRow("5.6, a double quote first") << true << u'"' + value << u" a b  c d e f"_s;
}

// Puts the same awkward value in every column, writes the package and appends once, and checks
// every cell of both item records.
void TestDownload::itemLineKeepsTheHeadersColumns()
{
    QFETCH(bool, version56);
    QFETCH(QString, value);
    QFETCH(QString, bare);
    const PackageFormat format = version56 ? PackageFormat::V56 : PackageFormat::V55;

    ItemRecord record;
    for (const PackageColumn column : PackageColumns(PackageFormat::V56))
        record[column] = value;
    QTemporaryDir dir;
    const QString package = dir.filePath(u"包.csv"_s);
    // The item line is built from the record, not typed by hand.
    QCOMPARE(ExportCSV5_5(BuildItemLine(record, format), package, false, format), QString());
    QCOMPARE(ExportCSV5_5(BuildItemLine(record, format), package, true, format), QString());

    const QList<QStringList> records = PackageRecords(readBytes(package));
    // Three header lines and two item lines.
    QCOMPARE(records.size(), 5);
    const QList<PackageColumn> &columns = PackageColumns(format);
    // Every record, header lines included, has exactly the format's column count.
    for (qsizetype i = 0; i < records.size(); ++i)
        QCOMPARE(records.at(i).size(), columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // Quoted values keep their text, the separator as the TAB it stands for; a bare value
        // has a blank for each.
        QString quoted = value;
        // Inside a quoted value the marker is kept as the TAB it stands for.
        quoted.replace(u"{[,]}"_s, u"\t"_s);
        // IsQuotedColumn picks which form each column must have.
        const QString cell = IsQuotedColumn(columns.at(i)) ? u'"' + quoted + u'"' : bare;
        QCOMPARE(records.at(3).at(i), cell);
        QCOMPARE(records.at(4).at(i), cell);
    }
}

// Three kinds of thing at the package's path that are no regular file.
void TestDownload::packageThatIsNoRegularFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a pipe") << u"pipe"_s;
    QTest::newRow("a link to a device") << u"device"_s;
    QTest::newRow("a folder") << u"folder"_s;
}

// Shows that a package path holding no regular file is refused for both writing and appending,
// without a journal, while a new path is accepted.
void TestDownload::packageThatIsNoRegularFileIsRefused()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    const QString package = dir.filePath(u"包.csv"_s);
    // A named pipe; opening it for writing would wait for a reader.
    if (kind == u"pipe"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(package).constData(), 0600), 0);
    else if (kind == u"device"_s)
        LinkToANullDevice(dir.filePath(u"null"_s), package);
    else
        QVERIFY(QDir().mkpath(package));
    // IsPackageFileOrNew reports false for each kind.
    QVERIFY(!IsPackageFileOrNew(package));

    // Neither a new package nor an append goes there, and nothing waits on a reader.
    for (const bool exists : {false, true}) {
        const QString error = ExportCSV5_5(u"\"a\"{[,]}1"_s, package, exists, PackageFormat::V55);
        QVERIFY2(error.contains(u"不是一个普通文件"_s), qPrintable(error));
    }
    // No journal is laid down beside a refused package.
    QVERIFY(!QFileInfo::exists(PackageJournalPath(package)));
    // A path where nothing exists yet counts as new and is accepted.
    QVERIFY(IsPackageFileOrNew(dir.filePath(u"新.csv"_s)));
}

// Rows of answer text, the requested id and the expected fault: empty for a whole item with that
// id, a mismatch message quoting both ids, or the message that the answer holds no complete item.
void TestDownload::itemAnswerFault_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("fault");

    const QString item = answerText(u"item_three_skus_with_aliases.xml"_s);
    const QString notAnItem = u"服务器的应答中没有完整的宝贝数据"_s;
    // The fixture item with its own id gives no fault.
    QTest::newRow("the item asked for") << item << u"36123456789"_s << QString();
    // A comment after the root does not spoil the answer.
    QTest::newRow("a comment after it")
        << item.trimmed() + u"<!--top010178098077.cm6-->\n"_s << u"36123456789"_s << QString();
    QTest::newRow("another item") << item << u"1001"_s
                                  << u"服务器应答的宝贝ID(36123456789)不是所请求的宝贝ID(1001)"_s;
    // Ids are compared as whole strings, so a prefix of the answer's id is a mismatch.
    QTest::newRow("an id the asked one begins")
        << item << u"3612345678"_s
        << u"服务器应答的宝贝ID(36123456789)不是所请求的宝贝ID(3612345678)"_s;
    QTest::newRow("nothing asked for") << item << QString() << notAnItem;
    // Tags inside a script string are text, not elements.
    QTest::newRow("the tags in a page's script string")
        << u"<html><head><script>var a = \"<item_get_response><item><num_iid>36123456789"
           "</num_iid></item></item_get_response>\";</script></head><body>x</body></html>"_s
        << u"36123456789"_s << notAnItem;
    QTest::newRow("an item element in a page")
        << u"<html><item><num_iid>5</num_iid></item></html>"_s << u"5"_s << notAnItem;
    // Text before the item inside the response root makes the answer no item.
    QTest::newRow("text before the item")
        << u"<item_get_response>\"<item><num_iid>5</num_iid></item></item_get_response>"_s << u"5"_s
        << notAnItem;
    // Cut right after the id's closing tag, so the document never ends.
    QTest::newRow("cut after the id")
        << item.left(item.indexOf(u"</num_iid>"_s) + 10) << u"36123456789"_s << notAnItem;
    // The id appears only in a comment after the root; the item itself has none.
    QTest::newRow("the id only after the item")
        << u"<item_get_response><item><title>t</title></item></item_get_response>"
           "<!--<num_iid>5</num_iid>-->"_s
        << u"5"_s << notAnItem;
    // The right structure under an error root is refused.
    QTest::newRow("an error answer")
        << u"<error_response><item><num_iid>5</num_iid></item></error_response>"_s << u"5"_s
        << notAnItem;
    QTest::newRow("an empty answer") << QString() << u"5"_s << notAnItem;
    // Closing tags inside CDATA are text, so the item closes where its real tags are.
    QTest::newRow("the closing tags inside a CDATA description")
        << u"<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item><num_iid>5"
           "</num_iid><desc><![CDATA[</item></item_get_response>]]></desc></item>"
           "</item_get_response>"_s
        << u"5"_s << QString();
    // The id is compared untrimmed: " 5 " differs from "5" and is quoted with its blanks.
    QTest::newRow("an id with blanks")
        << u"<item_get_response><item><num_iid> 5 </num_iid></item></item_get_response>"_s << u"5"_s
        << u"服务器应答的宝贝ID( 5 )不是所请求的宝贝ID(5)"_s;
}

void TestDownload::itemAnswerFault()
{
    QFETCH(QString, answer);
    QFETCH(QString, requested);
    QFETCH(QString, fault);

    // Only the returned text is checked.
    QCOMPARE(ItemAnswerFault(answer, requested), fault);
}

// Runs one worker over seven pictures, some failing in different ways, and checks its reports, run
// ids, the files kept and a picture request's user agent.
void TestDownload::workerFetchesEachPictureAndReports()
{
    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/one.jpg"_s, "first picture", "image/jpeg");
    server.serve(u"/secure.jpg"_s, "fetched over http", "image/jpeg");
    TestHttpServer::Response stall;
    stall.body = "too late";
    // A minute's delay against the 300 ms read timeout set below, so this picture fails.
    stall.delayMs = 60000;
    server.serve(u"/stall.jpg"_s, stall);
    // Announces one byte more than a picture may have.
    TestHttpServer::Response huge;
    huge.body = QByteArray(1 << 20, 'h');
    huge.endless = true;
    // Announces one byte more than TThreadDownload::MaxPictureSize and keeps sending.
    huge.announcedLength = TThreadDownload::MaxPictureSize + 1;
    server.serve(u"/huge.jpg"_s, huge);
    TestHttpServer::Response cut;
    cut.body = QByteArray(4000, 'c');
    cut.chunkSize = 500;
    // Sends 500-byte chunks and drops the connection after 1000 of the 4000 bytes.
    cut.dropAfterBytes = 1000;
    server.serve(u"/cut.jpg"_s, cut);
    server.serve(u"/last.jpg"_s, "last picture", "image/jpeg");

    QTemporaryDir dir;
    // Only the file's own name is cleaned, never the folder the seller chose.
    const QString folder = dir.filePath(u"p|kg_DESC"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString base = u"http://"_s + server.hostAndPort();
    // missing.jpg is never served.
    const QStringList names{u"one.jpg"_s,  u"missing.jpg"_s, u"secure.jpg"_s, u"stall.jpg"_s,
                            u"huge.jpg"_s, u"cut.jpg"_s,     u"last.jpg"_s};

    // Run id 7, sent with every report.
    DownloadRunToken run(7);
    auto *worker = new TThreadDownload(run);
    // The kind leads every report string.
    worker->Kind = 3;
    for (const QString &name : names) {
        // secure.jpg uses an https address on the plain server; the body stored below shows the
        // worker got it over http.
        worker->UrlList.append(
            (name == u"secure.jpg" ? u"https://"_s + server.hostAndPort() : base) + u'/' + name);
        worker->FileList.append(folder + u'/' + name);
    }
    // The '?' is removed from the file's own name only, giving last.jpg, while the '|' in the
    // folder stays.
    worker->FileList.last() = folder + u"/la?st.jpg"_s; // stored without the "?"
    // 300 ms lets the stalled picture fail quickly.
    worker->setReadTimeout(300);
    ReportLog log;
    log.attach(worker);
    worker->start();

    // Generous, since seven transfers with timeouts run in order.
    QTRY_VERIFY_WITH_TIMEOUT(log.workerGone, 30000);
    // Each report reads kind, picture number, picture count and a flag that is 1 for a failed
    // picture: here missing, stall, huge and cut.
    QCOMPARE(log.reports, QStringList({u"3:1:7:0"_s, u"3:2:7:1"_s, u"3:3:7:0"_s, u"3:4:7:1"_s,
                                       u"3:5:7:1"_s, u"3:6:7:1"_s, u"3:7:7:0"_s}));
    // QList(n, value): seven entries of run id 7, one per report.
    QCOMPARE(log.runIds, QList<quint64>(7, 7));

    // Only whole pictures, under their names: no partial file, no temporary one.
    QCOMPARE(filesIn(folder), QStringList({u"last.jpg"_s, u"one.jpg"_s, u"secure.jpg"_s}));
    QCOMPARE(readBytes(folder + u"/one.jpg"_s), QByteArray("first picture"));
    QCOMPARE(readBytes(folder + u"/secure.jpg"_s), QByteArray("fetched over http"));
    QCOMPARE(readBytes(folder + u"/last.jpg"_s), QByteArray("last picture"));

    const auto secure = std::find_if(server.requests().cbegin(), server.requests().cend(),
                                     [](const auto &r) { return r.path == u"/secure.jpg"; });
    QVERIFY(secure != server.requests().cend());
    // Found by path among the requests the server received.
    QCOMPARE(secure->header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
}

// Rows of redirect count and the one report expected.
void TestDownload::workerCapsRedirects_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<QString>("report");

    QTest::newRow("five redirects followed") << 5 << u"1:1:1:0"_s;
    // Six hops fail the picture and leave no file.
    QTest::newRow("six redirects refused") << 6 << u"1:1:1:1"_s;
}

// Chains the given number of redirects before the picture and checks whether the worker follows
// them.
void TestDownload::workerCapsRedirects()
{
    QFETCH(int, hops);
    QFETCH(QString, report);

    TestHttpServer server;
    QVERIFY(server.start());
    // hops=5 chains /hop1 to /hop6, and /hop6 is served.
    for (int hop = 1; hop <= hops; ++hop)
        server.redirect(u"/hop%1"_s.arg(hop), u"/hop%1"_s.arg(hop + 1));
    server.serve(u"/hop%1"_s.arg(hops + 1), "picture", "image/jpeg");

    QTemporaryDir dir;
    auto *worker = new TThreadDownload(DownloadRunToken(1));
    worker->Kind = 1;
    worker->UrlList = {server.url(u"/hop1"_s).toString()};
    worker->FileList = {dir.filePath(u"p.tbi"_s)};
    ReportLog log;
    log.attach(worker);
    worker->start();

    QTRY_VERIFY(log.workerGone);
    QCOMPARE(log.reports, QStringList{report});
    // The file exists exactly when the report ends in 0.
    QCOMPARE(QFileInfo::exists(dir.filePath(u"p.tbi"_s)), report.endsWith(u":0"));
}

// A worker with no pictures still sends one report, with picture number and count both 0.
void TestDownload::workerWithEmptyListReportsOnce()
{
    auto *worker = new TThreadDownload(DownloadRunToken(3));
    worker->Kind = 2;
    ReportLog log;
    log.attach(worker);
    worker->start();

    QTRY_VERIFY(log.workerGone);
    // One report, with no picture fetched.
    QCOMPARE(log.reports, QStringList{u"2:0:0:0"_s});
    QCOMPARE(log.runIds, QList<quint64>{3});
}

// With the file size capped far below the picture's 8000 bytes, the picture counts as failed and
// no partial file stays.
void TestDownload::workerCountsAPictureCutByAFullDiskAsFailed()
{
    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/p.jpg"_s, QByteArray(8000, 'p'), "image/jpeg");

    QTemporaryDir dir;
    auto *worker = new TThreadDownload(DownloadRunToken(1));
    worker->Kind = 1;
    worker->UrlList = {server.url(u"/p.jpg"_s).toString()};
    worker->FileList = {dir.filePath(u"p.tbi"_s)};
    ReportLog log;
    log.attach(worker);
    {
        // The limit lasts through start and the wait, since the worker writes in that time.
        FileSizeLimit full{1000};
        worker->start();
        QTRY_VERIFY(log.workerGone);
    }
    QCOMPARE(log.reports, QStringList{u"1:1:1:1"_s});
    // Nothing, not even a partial file.
    QCOMPARE(filesIn(dir.path()), QStringList());
}

// Stops the run inside the first report's handler and checks that no further picture is requested,
// then that a worker on a stopped run does nothing.
void TestDownload::workerStopsBetweenPictures()
{
    TestHttpServer server;
    QVERIFY(server.start());
    for (const QString &name : {u"/a.jpg"_s, u"/b.jpg"_s, u"/c.jpg"_s})
        server.serve(name, name.toUtf8(), "image/jpeg");

    QTemporaryDir dir;
    DownloadRunToken run(11);
    auto *worker = new TThreadDownload(run);
    worker->Kind = 1;
    for (const QString &name : {u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}) {
        worker->UrlList.append(server.url(u'/' + name).toString());
        worker->FileList.append(dir.filePath(name));
    }
    ReportLog log;
    log.attach(worker);
    // The cancel comes while the first report is handled, the worker waiting for it.
    log.onReport = [&run] {
        // Runs while the worker is held by the blocking connection, so the stop is set before it
        // can move on to b.jpg.
        run.stop();
    };
    worker->start();

    QTRY_VERIFY(log.workerGone);
    QCOMPARE(log.reports, QStringList{u"1:1:3:0"_s});
    // Only a.jpg reached the server.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(filesIn(dir.path()), QStringList{u"a.jpg"_s});

    // A stopped run starts nothing at all.
    auto *late = new TThreadDownload(run);
    late->UrlList = {server.url(u"/b.jpg"_s).toString()};
    late->FileList = {dir.filePath(u"b.jpg"_s)};
    ReportLog lateLog;
    lateLog.attach(late);
    late->start();
    QTRY_VERIFY(lateLog.workerGone);
    // No report at all, not even the single one an empty worker sends.
    QVERIFY(lateLog.reports.isEmpty());
    QCOMPARE(server.requests().size(), 1);
}

// Rows of addresses that are not plain web addresses, or that redirect to a local file.
void TestDownload::workerFetchesOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("address"); // {SECRET}: a local file's path, {SERVER}: host:port

    QTest::newRow("file") << u"file://{SECRET}"_s;
    QTest::newRow("FILE in capitals") << u"FILE://{SECRET}"_s;
    // A host name before the file path.
    QTest::newRow("file on localhost") << u"file://localhost{SECRET}"_s;
    QTest::newRow("file without slashes") << u"file:{SECRET}"_s;
    // A data address holding its bytes inline.
    QTest::newRow("data") << u"data:image/jpeg;base64,c2VjcmV0"_s;
    QTest::newRow("redirect to a file") << u"http://{SERVER}/to-file"_s;
    QTest::newRow("redirect to a file in capitals") << u"http://{SERVER}/to-FILE"_s;
    // No scheme: starts with two slashes.
    QTest::newRow("no scheme") << u"//{SERVER}/p.jpg"_s;
    // A backslash share path naming the server.
    QTest::newRow("a share") << u"\\\\{SERVER}\\p.jpg"_s;
}

// Each such address must fail without writing the file or requesting the server's picture; the
// same picture over HTTP in capitals then succeeds.
void TestDownload::workerFetchesOnlyWebAddresses()
{
    QFETCH(QString, address);

    QTemporaryDir dir;
    const QString secret = dir.filePath(u"secret.txt"_s);
    {
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    TestHttpServer server;
    QVERIFY(server.start());
    // Redirects from the server to the local file, in both letter cases.
    server.redirect(u"/to-file"_s, u"file://"_s + secret);
    server.redirect(u"/to-FILE"_s, u"FILE://"_s + secret);
    server.serve(u"/p.jpg"_s, "picture", "image/jpeg");
    // Fills both placeholders in the row's address.
    address.replace(u"{SECRET}"_s, secret).replace(u"{SERVER}"_s, server.hostAndPort());

    const QString folder = dir.filePath(u"pkg"_s);
    QVERIFY(QDir().mkpath(folder));
    auto *worker = new TThreadDownload(DownloadRunToken(1));
    worker->Kind = 1;
    worker->UrlList = {address};
    worker->FileList = {folder + u"/p.tbi"_s};
    ReportLog log;
    log.attach(worker);
    worker->start();

    QTRY_VERIFY(log.workerGone);
    // The single picture fails.
    QCOMPARE(log.reports, QStringList{u"1:1:1:1"_s});
    QCOMPARE(filesIn(folder), QStringList());
    // No request reached /p.jpg, so neither the scheme-less nor the share form was resolved to the
    // server.
    for (const TestHttpServer::Request &request : server.requests())
        QVERIFY(request.path != u"/p.jpg"_s);

    // The same picture over http, whatever the scheme's letter case, is fetched.
    auto *web = new TThreadDownload(DownloadRunToken(2));
    web->Kind = 1;
    web->UrlList = {u"HTTP://"_s + server.hostAndPort() + u"/p.jpg"_s};
    web->FileList = {folder + u"/p.tbi"_s};
    ReportLog webLog;
    webLog.attach(web);
    web->start();
    QTRY_VERIFY(webLog.workerGone);
    QCOMPARE(webLog.reports, QStringList{u"1:1:1:0"_s});
    QCOMPARE(readBytes(folder + u"/p.tbi"_s), QByteArray("picture"));
}

// Stops the run while a picture is mid-transfer and checks that the worker ends quickly, with no
// report, no partial file and no request for the next picture.
void TestDownload::workerAbortsThePictureInFlightWhenStopped()
{
    TestHttpServer server;
    QVERIFY(server.start());
    // A byte every half second keeps the transfer alive for more than a minute.
    TestHttpServer::Response slow;
    // 150 bytes at one byte every 500 ms take 75 seconds.
    slow.body = QByteArray(150, 's');
    slow.chunkSize = 1;
    slow.chunkDelayMs = 500;
    server.serve(u"/slow.jpg"_s, slow);

    QTemporaryDir dir;
    DownloadRunToken run(5);
    auto *worker = new TThreadDownload(run);
    worker->Kind = 3;
    worker->UrlList = {server.url(u"/slow.jpg"_s).toString(),
                       server.url(u"/next.jpg"_s).toString()};
    worker->FileList = {dir.filePath(u"slow.jpg"_s), dir.filePath(u"next.jpg"_s)};
    ReportLog log;
    log.attach(worker);
    worker->start();

    // Waits until the request has arrived, so the transfer is under way.
    QTRY_COMPARE(server.requests().size(), 1);
    // Lets some bytes arrive before the stop.
    QTest::qWait(300);
    run.stop();
    // Its own time-outs would let it go on for 44 s.
    QTRY_VERIFY_WITH_TIMEOUT(log.workerGone, 10000);
    // The aborted picture gets no report, and the worker stops without reporting.
    QVERIFY(log.reports.isEmpty());
    QCOMPARE(server.requests().size(), 1);
    // No partial file is left.
    QCOMPARE(filesIn(dir.path()), QStringList());
}

// Under umask 027 a new package is read-write for its owner and readable by its group; the picture
// the worker writes afterwards must have the same permissions.
void TestDownload::picturesTakeThePackagesPermissions()
{
    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/p.jpg"_s, "picture", "image/jpeg");

    // 027 removes write for the group and every permission for others.
    const mode_t previous = ::umask(027);
    // Restores the umask however the test ends, since a failed QCOMPARE returns early.
    const auto restore = qScopeGuard([previous] { ::umask(previous); });
    QTemporaryDir dir;
    const QString package = dir.filePath(u"a.csv"_s);
    QCOMPARE(ExportCSV5_5(u"\"a\""_s, package, false, PackageFormat::V55), QString());

    auto *worker = new TThreadDownload(DownloadRunToken(1));
    worker->Kind = 1;
    worker->UrlList = {server.url(u"/p.jpg"_s).toString()};
    worker->FileList = {dir.filePath(u"p.tbi"_s)};
    ReportLog log;
    log.attach(worker);
    worker->start();
    QTRY_VERIFY(log.workerGone);
    QCOMPARE(log.reports, QStringList{u"1:1:1:0"_s});

    // Qt's User flags describe the current user, who owns these files, so they match the Owner
    // flags.
    const QFileDevice::Permissions expected = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser |
                                              QFileDevice::ReadGroup;
    QCOMPARE(QFileInfo(package).permissions(), expected);
    // The picture's permissions equal the package's.
    QCOMPARE(QFileInfo(dir.filePath(u"p.tbi"_s)).permissions(), expected);
}

// Runs the tests under a QCoreApplication without a GUI; the moc include below is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
