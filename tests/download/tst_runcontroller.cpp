// The download run without a window: a list of rows, the options read per row, the relay and
// picture servers on the loopback test server, a store of its own.

#include "download/downloadrun.h"
#include "download/packageids.h"
#include "download/packagelayout.h"
#include "download/runlog.h"
#include "filesizelimit.h"
#include "packagerecords.h"
#include "readwholefile.h"
#include "relayanswers.h"
#include "relayharness.h"
#include "store/grouprules.h"
#include "storefixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <functional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Both folders hang off the ORVANE_DOWNLOAD_FIXTURES macro.
const QString Answers = QStringLiteral(ORVANE_DOWNLOAD_FIXTURES) + u"/answers/"_s;
const QString Packages = QStringLiteral(ORVANE_DOWNLOAD_FIXTURES) + u"/packages/"_s;
const QString SkuItem = u"item_three_skus_with_aliases.xml"_s;
const QString PictureItem = u"item_and_property_pictures_outer_id_from_props_name.xml"_s;
// The message of a run that ends because its current row left the list; rowGoneFromTheList
// compares it whole.
const QString RowGone = u"下载的宝贝已不在列表中,下载已停止."_s;
// Every failed run's message starts with this, followed by the reason.
const QString Failure = u"下载失败.\r\n错误原因: "_s;

// Starts the server before its port is read. RunFixture's member initialisers call it, so the
// proxy is built on a listening port.
quint16 StartedPort(TestHttpServer &server)
{
    if (!server.start())
        qFatal("the loopback server does not listen");
    return server.port();
}

// The list as the seller leaves it: rows may be unchecked or taken away during the run.
class TestRows final : public RunRowList
{
public:
    // Cases change this directly, unchecking or removing rows while the run goes on. The run reads
    // through rowCount and rowAt, so such changes reach it.
    QList<RunRow> rows;

    int rowCount() const override { return int(rows.size()); }
    RunRow rowAt(int index) const override { return rows.at(index); }
    // Removes by uniqid, as a deletion in the window's list would; the store keeps the row.
    void remove(qint64 uniqid)
    {
        rows.removeIf([uniqid](const RunRow &row) { return row.uniqid == uniqid; });
    }
};

// The options bar; notes how many rows were written each time it is read.
class TestOptions final : public RunOptionSource
{
public:
    RunRowOptions options;
    // Mutable because rowOptions is const yet logs each read.
    mutable QList<int> readAfterRows;
    // Raised by RunFixture's rowDone handler, so each entry of readAfterRows is the number of rows
    // written before that read.
    int rowsDone = 0;

    RunRowOptions rowOptions() const override
    {
        readAfterRows.append(rowsDone);
        return options;
    }
};

// One run over rows of the store, against the relay and the pictures of the fixtures' hosts.
struct RunFixture
{
    // Member order matters. The server must be listening, through StartedPort, before proxy is
    // built. relay needs server and account, and run needs rows and options, all declared earlier.
    StoreFixture store{u"runcontroller"_s};
    TestHttpServer server;
    PictureHostsProxy proxy{StartedPort(server)};
    RelayAccount account;
    TestRelay relay{server, account.appSecret};
    TestRows rows;
    TestOptions options;
    DownloadRun run{rows, options};
    QString packageFolder = store.filePath(u"out"_s);
    // What the run reported, in order: "started 1/2 36123456789", "done …", "failed …",
    // "save failed", "ended Completed".
    QStringList events;
    // Remarks from rowFailed, rowProgress and saveFailed, in the order they came.
    QStringList remarks;
    // Texts of progressText.
    QStringList captions;
    // One entry for each ended signal, with outcome and message; ended() waits for the first.
    QList<QPair<DownloadRun::Outcome, QString>> endings;
    QStringList failedPictures; // "address error"
    // Counts quotaRefreshWanted signals.
    int quotaRefreshes = 0;

    explicit RunFixture(const QList<QPair<QString, QString>> &items)
    {
        // Serves the pictures the stored answers refer to, so picture rows complete.
        ServePictures(server, {u"/bao/uploaded/i1/p1.jpg"_s, u"/bao/uploaded/i2/p2.jpg"_s,
                               u"/bao/uploaded/i3/q.jpg"_s});
        const qint64 group = store.addGroup(u"G"_s);
        for (const auto &[id, answer] : items) {
            // The picture item gets a tmall link and the others a taobao link, each carrying the
            // row's id.
            const QString link = answer == PictureItem
                                     ? u"http://detail.tmall.com/item.htm?id="_s + id
                                     : u"http://item.taobao.com/item.htm?id="_s + id;
            // The store key becomes the RunRow's uniqid. Each row starts checked, with a list
            // price of 19.90.
            const qint64 key = store.addRow({.group = group, .numIid = id, .url = link});
            rows.rows.append({key, true, id, link, id, u"19.90"_s});
            // An empty answer name gives the relay no answer for that id. WithItemId puts the
            // row's id into the answer, so one stored answer serves several ids.
            if (!answer.isEmpty())
                relay.answerItem(id, WithItemId(ReadWholeFile(Answers + answer), id));
        }
        QDir().mkpath(packageFolder);
        // No description pictures unless a case turns this on.
        options.options.descLocal = false;
        // Short intervals and deadlines keep each case quick. The "slower than the deadline" row
        // relies on the 2000 ms relay deadline.
        run.setRowInterval(10);
        run.setRelayDeadline(2000);
        run.setPictureReadTimeout(500);
        run.setPictureRetryPause(20);

        // Maps a uniqid to the row's id for the event strings, or "?" once the row is no longer in
        // the list.
        const auto idOf = [this](qint64 uniqid) {
            for (const RunRow &row : rows.rows) {
                if (row.uniqid == uniqid)
                    return row.numIid;
            }
            return u"?"_s;
        };
        // Each connection uses the run as its context object, so these lambdas, which capture
        // this, are disconnected when the run goes.
        QObject::connect(&run, &DownloadRun::rowStarted, &run,
                         [this, idOf](qint64 uniqid, int number, int count) {
                             events.append(u"started %1/%2 "_s.arg(number).arg(count) +
                                           idOf(uniqid));
                         });
        QObject::connect(&run, &DownloadRun::rowDone, &run, [this, idOf](qint64 uniqid) {
            events.append(u"done "_s + idOf(uniqid));
            // Counted here so TestOptions can note how many rows were done at each options read.
            ++options.rowsDone;
        });
        QObject::connect(&run, &DownloadRun::rowFailed, &run,
                         [this, idOf](qint64 uniqid, const QString &remark) {
                             events.append(u"failed "_s + idOf(uniqid));
                             remarks.append(remark);
                         });
        QObject::connect(&run, &DownloadRun::rowProgress, &run,
                         [this](qint64, const QString &remark) { remarks.append(remark); });
        QObject::connect(&run, &DownloadRun::progressText, &run,
                         [this](const QString &text) { captions.append(text); });
        QObject::connect(&run, &DownloadRun::saveFailed, &run, [this](const QString &message) {
            events.append(u"save failed"_s);
            remarks.append(message);
        });
        QObject::connect(&run, &DownloadRun::quotaRefreshWanted, &run,
                         [this] { ++quotaRefreshes; });
        QObject::connect(&run, &DownloadRun::pictureFailed, &run,
                         [this](qint64, const QString &address, const QString &error) {
                             failedPictures.append(address + u' ' + error);
                         });
        QObject::connect(
            &run, &DownloadRun::ended, &run,
            [this](DownloadRun::Outcome outcome, const QString &message) {
                // The Outcome's enumerator name, e.g. "Completed", read through QMetaEnum.
                events.append(
                    u"ended "_s +
                    QString::fromLatin1(
                        QMetaEnum::fromType<DownloadRun::Outcome>().valueToKey(int(outcome))));
                endings.append({outcome, message});
            });
    }

    QString package() const { return packageFolder + u"/pkg.csv"_s; }

    DownloadRunSetup setup() const
    {
        DownloadRunSetup setup;
        setup.db = store.db();
        setup.packageFile = package();
        // The folders come from PrepareRunFolders on the same package path, which runFolders
        // checks on its own.
        setup.folders = PrepareRunFolders(package());
        setup.relay.AppKey = account.appKey;
        setup.relay.AppSecret = account.appSecret;
        // Relay requests go to the loopback server under RelayPath; the referer is the server's
        // root.
        setup.relay.ServiceURL = u"http://"_s + server.hostAndPort() + RelayPath;
        setup.relay.RefererURL = u"http://"_s + server.hostAndPort();
        setup.relay.AccountCode = account.accountCode;
        setup.relay.ClientVersion = u"2.10.0.3"_s;
        return setup;
    }

    bool start() { return run.start(setup()); }
    // Waits for the run's end; false when it did not come.
    bool ended(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !endings.isEmpty(); }, timeoutMs);
    }

    QStringList storedDownloads() const
    {
        // Each row as IsDownload and bcheck side by side, a '|', and the first three characters of
        // remark. "10|完成-" is a written row; "01|" is a row left unwritten and checked.
        return store.column(u"select IsDownload || bcheck || '|' || "
                            "substr(ifnull(remark, ''), 1, 3) from TB_URL order by uniqid"_s);
    }
    // Counts the server's requests for one path, across runs.
    int requestsFor(const QString &path) const
    {
        return int(std::count_if(server.requests().cbegin(), server.requests().cend(),
                                 [&](const TestHttpServer::Request &r) { return r.path == path; }));
    }
};

} // namespace

class TestRunController : public QObject
{
    Q_OBJECT

private slots:
    void runWritesEveryCheckedRow();
    void noCheckedRowStartsNothing();
    void optionsAreReadForEveryRow();
    void groupRulesShapeTheLine();
    void relaySettingsReachTheNextRow();
    void rowCheckedAgainDuringTheRunIsTakenUp();
    void relayFailureEndsTheRun_data();
    void relayFailureEndsTheRun();
    void rowWithoutAnIdIsNotRequested();
    void lateAnswerOfAStoppedRunIsDropped();
    void stoppedByAListenerGoesNoFurther_data();
    void stoppedByAListenerGoesNoFurther();
    void stopEndsTheWorkersAndTheReports();
    void rowPicturesGoSideBySide();
    void failedPictureIsTriedAgain_data();
    void failedPictureIsTriedAgain();
    void stoppedRunTriesNoPictureAgain();
    void packageWriteFailureLeavesTheRunStanding();
    void storeFailureEndsTheRun();
    void rowGoneFromTheList_data();
    void rowGoneFromTheList();
    void goingOnPastARowGoneFromTheList();
    void packageIdsThatCannotBeReadAreSaid_data();
    void packageIdsThatCannotBeReadAreSaid();
    void packageIdsAreReadBesideTheRun();
    void runFolders_data();
    void runFolders();
};

void TestRunController::runWritesEveryCheckedRow()
{
    // The ids the expected package holds.
    RunFixture f({{u"36123456789"_s, SkuItem}, {u"40987654321"_s, PictureItem}});
    // start returns true and the run is active at once; rows are then worked one after another.
    QVERIFY(f.start());
    QVERIFY(f.run.isActive());
    QVERIFY(f.ended());

    QCOMPARE(f.events, QStringList({u"started 1/2 36123456789"_s, u"done 36123456789"_s,
                                    u"started 2/2 40987654321"_s, u"done 40987654321"_s,
                                    u"ended Completed"_s}));
    QVERIFY(!f.run.isActive());
    // The same stored package the rules cases compare against: with no group rules the run writes
    // the same bytes.
    QCOMPARE(ReadWholeFile(f.package()),
             ReadWholeFile(Packages + u"three_skus_then_pictures_5.5.csv"_s));
    // Both rows are marked written (IsDownload 1) and unchecked (bcheck 0).
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"10|完成-"_s}));
    // Each answer asks for the quota again.
    QCOMPARE(f.quotaRefreshes, 2);
    // The relay found every signature good and saw no request it did not expect.
    QCOMPARE(f.relay.badSignatures(), 0);
    QVERIFY(f.relay.unexpected().isEmpty());
    QVERIFY(f.captions.contains(u"正在处理中...(1/2)"_s));
    QVERIFY(f.captions.contains(u"正在处理中...(2/2)-完成下载,正在保存中"_s));
    // The remark gives picture progress per kind as done/total.
    QVERIFY(f.remarks.contains(u"正在下载中...属性图片1(2/2) 属性图片2(1/1) "_s));
    QVERIFY(f.remarks.contains(u"完成下载,正在保存中..."_s));
}

void TestRunController::noCheckedRowStartsNothing()
{
    RunFixture f({{u"1001"_s, SkuItem}});
    f.rows.rows[0].checked = false;
    // With no checked row start refuses and emits nothing; the 100 ms wait lets any late signal
    // show.
    QVERIFY(!f.start());
    QVERIFY(!f.run.isActive());
    QTest::qWait(100);
    QVERIFY(f.events.isEmpty());
    QVERIFY(f.relay.bodies().isEmpty());
}

void TestRunController::optionsAreReadForEveryRow()
{
    RunFixture f({{u"36123456789"_s, SkuItem}, {u"7002"_s, SkuItem}});
    // The seller ticks 采用页面价格 while the first row downloads.
    QObject::connect(&f.run, &DownloadRun::rowDone, &f.run,
                     [&f] { f.options.options.pagePrice = true; });
    QVERIFY(f.start());
    QVERIFY(f.ended());
    QCOMPARE(f.events.last(), u"ended Completed"_s);

    // Read at the start for the run's log, then once for each row, the second time after the
    // first row was written.
    QCOMPARE(f.options.readAfterRows, QList<int>({0, 0, 1}));
    const QList<QStringList> records = PackageRecords(ReadWholeFile(f.package()));
    // Three header records plus one line per row, so index 3 is the first row and index 4 the
    // second.
    QCOMPARE(records.size(), 5);
    const qsizetype price = PackageColumns(PackageFormat::V55).indexOf(PackageColumn::Price);
    // The first row was fetched before page price was on and keeps the item price 88.00. The
    // second takes its list price, 19.90.
    QCOMPARE(records.at(3).at(price), u"88.00"_s);
    QCOMPARE(records.at(4).at(price), u"19.90"_s);
}

void TestRunController::groupRulesShapeTheLine()
{
    RunFixture f({{u"36123456789"_s, SkuItem}, {u"7002"_s, SkuItem}});
    GroupRules rules;
    // A factor of 1.2 with no amount and no rounding: 88.00 × 1.2 = 105.60 for the second row.
    rules.factorTenThousandths = 12000;
    // Both rows share the fixture's single group.
    const qint64 group = f.store.column(u"select uGroup from TB_URL"_s).first().toLongLong();
    // Set while the first row downloads: the second row's line takes them.
    QObject::connect(&f.run, &DownloadRun::rowDone, &f.run,
                     [&] { QCOMPARE(SaveGroupRules(f.store.db(), group, rules), QString()); });
    QVERIFY(f.start());
    QVERIFY(f.ended());
    QCOMPARE(f.events.last(), u"ended Completed"_s);

    const QList<QStringList> records = PackageRecords(ReadWholeFile(f.package()));
    const qsizetype price = PackageColumns(PackageFormat::V55).indexOf(PackageColumn::Price);
    QCOMPARE(records.at(3).at(price), u"88.00"_s);
    QCOMPARE(records.at(4).at(price), u"105.60"_s);
}

// Relay settings saved while a run goes on reach its next request.
void TestRunController::relaySettingsReachTheNextRow()
{
    RunFixture f({{u"36123456789"_s, SkuItem}, {u"7002"_s, SkuItem}});
    QObject::connect(&f.run, &DownloadRun::rowDone, &f.run, [&f] {
        RelayRequestSettings relay = f.run.relaySettings();
        relay.AccountCode = u"acct 2"_s;
        f.run.setRelaySettings(relay);
    });
    QVERIFY(f.start());
    QVERIFY(f.ended());
    QCOMPARE(f.events.last(), u"ended Completed"_s);

    // Collects the codeid sent with each relay request, decoded from the form body.
    QStringList codes;
    for (const TestHttpServer::Request &request : f.server.requests()) {
        if (request.path == RelayPath)
            codes << QUrlQuery(QString::fromUtf8(request.body))
                         .queryItemValue(u"codeid"_s, QUrl::FullyDecoded);
    }
    // The first request used the setup's code, the second the code set during the run.
    QCOMPARE(codes, (QStringList{f.account.accountCode, u"acct 2"_s}));
}

void TestRunController::rowCheckedAgainDuringTheRunIsTakenUp()
{
    RunFixture f({{u"1001"_s, SkuItem}, {u"1002"_s, SkuItem}});
    // The list unchecks a written row, as the window's does.
    QObject::connect(&f.run, &DownloadRun::rowDone, &f.run, [&f](qint64 uniqid) {
        for (RunRow &row : f.rows.rows) {
            if (row.uniqid == uniqid)
                row.checked = false;
        }
    });
    // The seller checks the first row again while the second one downloads: it is the first
    // checked row when the second is written.
    QObject::connect(&f.run, &DownloadRun::rowStarted, &f.run, [&f](qint64, int number) {
        if (number == 2)
            f.rows.rows[0].checked = true;
    });
    QVERIFY(f.start());
    QVERIFY(f.ended());

    // The third start is numbered 3/2: the count stays the one taken at the start, while the
    // re-checked row is taken up again.
    QCOMPARE(f.events, QStringList({u"started 1/2 1001"_s, u"done 1001"_s, u"started 2/2 1002"_s,
                                    u"done 1002"_s, u"started 3/2 1001"_s, u"done 1001"_s,
                                    u"ended Completed"_s}));
    // Three header records and three lines, the first row written twice.
    QCOMPARE(PackageRecords(ReadWholeFile(f.package())).size(), 6);
}

void TestRunController::relayFailureEndsTheRun_data()
{
    QTest::addColumn<TestHttpServer::Response>("answer");
    QTest::addColumn<QString>("reason");

    TestHttpServer::Response slow;
    slow.body = ReadWholeFile(Answers + SkuItem);
    slow.delayMs = 5000;
    QTest::newRow("slower than the deadline") << slow << u"请求超时 (2000 ms)"_s;
    TestHttpServer::Response large;
    // 70 KiB against the 64 KiB cap set in relayFailureEndsTheRun.
    large.body = QByteArray(70 * 1024, 'x');
    QTest::newRow("larger than the cap") << large << u"应答过大 (超过 65536 字节)"_s;
    TestHttpServer::Response status;
    status.status = 500;
    status.body = "oops";
    QTest::newRow("status 500") << status << u"HTTP/1.1 500"_s;
    TestHttpServer::Response dropped;
    dropped.drop = true;
    QTest::newRow("dropped connection") << dropped << u"Connection closed"_s;
    TestHttpServer::Response error;
    error.body = ReadWholeFile(Answers + u"error_missing_arguments.xml"_s);
    QTest::newRow("error answer") << error << u"Missing required arguments,,"_s;
    TestHttpServer::Response another;
    another.body = ReadWholeFile(Answers + SkuItem); // item 36123456789, for the row of 1001
    QTest::newRow("another item") << another
                                  << u"服务器应答的宝贝ID(36123456789)不是所请求的宝贝ID(1001)"_s;
}

void TestRunController::relayFailureEndsTheRun()
{
    QFETCH(TestHttpServer::Response, answer);
    QFETCH(QString, reason);

    // The second row is never asked for: the first failure ends the run.
    RunFixture f({{u"1001"_s, SkuItem}, {u"1002"_s, PictureItem}});
    // Gives the "larger than the cap" row its limit of 65536 bytes.
    f.run.setMaxAnswerSize(64 * 1024);
    // Twice: the network layer sends the request again once when the connection drops.
    f.relay.queue(answer);
    f.relay.queue(answer);
    QVERIFY(f.start());
    QVERIFY(f.ended());

    QCOMPARE(f.events, QStringList({u"started 1/2 1001"_s, u"failed 1001"_s, u"ended Failed"_s}));
    const QString message = f.endings.first().second;
    QVERIFY2(message.startsWith(Failure + reason), qPrintable(message));
    // The row's remark is the end message without its line breaks.
    QCOMPARE(f.remarks.last(), QString(message).remove(u"\r\n"_s));
    // Even a failed request asks for one quota refresh.
    QCOMPARE(f.quotaRefreshes, 1);
    // Nothing was written, so the package file is never created.
    QVERIFY(!QFile::exists(f.package()));
    // Both rows stay unwritten and checked.
    QCOMPARE(f.storedDownloads(), QStringList({u"01|"_s, u"01|"_s}));
}

void TestRunController::rowWithoutAnIdIsNotRequested()
{
    // A blank id with no answer: the run fails at that row without asking the relay, and the
    // message names the row's link.
    RunFixture f({{u" "_s, QString()}, {u"1002"_s, PictureItem}});
    QVERIFY(f.start());
    QVERIFY(f.ended());

    QCOMPARE(f.events.last(), u"ended Failed"_s);
    const QString message = f.endings.first().second;
    QVERIFY2(message.startsWith(Failure), qPrintable(message));
    QVERIFY2(message.contains(f.rows.rows.first().url), qPrintable(message));
    QVERIFY(f.relay.bodies().isEmpty());
    QCOMPARE(f.quotaRefreshes, 0);
}

void TestRunController::lateAnswerOfAStoppedRunIsDropped()
{
    RunFixture f({{u"1001"_s, SkuItem}});
    TestHttpServer::Response late;
    late.body = WithItemId(ReadWholeFile(Answers + SkuItem), u"1001"_s);
    // The 600 ms delay keeps the first request open past the stop.
    late.delayMs = 600;
    f.relay.queue(late);
    QVERIFY(f.start());
    // The stop comes only once the relay has the request.
    QTRY_COMPARE(f.relay.bodies().size(), 1);
    f.run.stop();
    QVERIFY(!f.run.isActive());
    const QStringList beforeStop = f.events;

    // A new run at once; its answer comes before the old one's.
    QVERIFY(f.start());
    QVERIFY(f.ended());
    QTest::qWait(800); // the old answer has come and gone
    QCOMPARE(f.relay.bodies().size(), 2);
    QCOMPARE(f.events, beforeStop + QStringList({u"started 1/1 1001"_s, u"done 1001"_s,
                                                 u"ended Completed"_s}));
    // Only the live run's answer counts: one refresh, one line (four records), and the row written
    // once.
    QCOMPARE(f.quotaRefreshes, 1);
    QCOMPARE(PackageRecords(ReadWholeFile(f.package())).size(), 4);
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s}));
}

void TestRunController::stoppedByAListenerGoesNoFurther_data()
{
    QTest::addColumn<QString>("signal");
    QTest::newRow("on the quota refresh") << u"quota"_s;
    QTest::newRow("on a row done") << u"done"_s;
}

void TestRunController::stoppedByAListenerGoesNoFurther()
{
    QFETCH(QString, signal);

    RunFixture f({{u"1001"_s, SkuItem}, {u"1002"_s, SkuItem}});
    int reportsAtStop = -1;
    // Stops from inside a signal handler and notes how many reports had arrived by then.
    const auto stopHere = [&f, &reportsAtStop] {
        f.run.stop();
        reportsAtStop = int(f.events.size() + f.remarks.size() + f.captions.size());
    };
    // Stopped on the quota refresh, the row's line is never written; stopped on rowDone, it
    // already is.
    if (signal == u"quota")
        QObject::connect(&f.run, &DownloadRun::quotaRefreshWanted, &f.run, stopHere);
    else
        QObject::connect(&f.run, &DownloadRun::rowDone, &f.run, stopHere);
    QVERIFY(f.start());
    QTRY_VERIFY(reportsAtStop >= 0);
    // Time for any late signal to show.
    QTest::qWait(300);

    // Nothing of the stopped run comes after the stop: no extraction, no next row, no end.
    QCOMPARE(int(f.events.size() + f.remarks.size() + f.captions.size()), reportsAtStop);
    QVERIFY(f.endings.isEmpty());
    QCOMPARE(f.relay.bodies().size(), 1);
    QCOMPARE(QFile::exists(f.package()), signal == u"done");
}

void TestRunController::stopEndsTheWorkersAndTheReports()
{
    RunFixture f({{u"1002"_s, PictureItem}});
    // A byte every 200 ms: their own time-outs would let these pictures run for 44 s.
    TestHttpServer::Response slow;
    slow.body = QByteArray(300, 's');
    slow.chunkSize = 1;
    slow.chunkDelayMs = 200;
    const QStringList paths{u"/bao/uploaded/i1/p1.jpg"_s, u"/bao/uploaded/i2/p2.jpg"_s,
                            u"/bao/uploaded/i3/q.jpg"_s};
    for (const QString &path : paths)
        f.server.serve(path, slow);
    // A read time-out above the 200 ms chunk pause, so only stop ends these transfers.
    f.run.setPictureReadTimeout(10000);
    QVERIFY(f.start());
    const QDir pictures(f.packageFolder + u"/pkg"_s);
    // The row's pictures grow side by side in their part files.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.inFlight(u"img.example"_s), 3, 10000);
    QTRY_COMPARE(pictures.entryList(QDir::Files).size(), 3);
    // Counts taken just before the stop, to show nothing is added after it.
    const int reportsBefore = int(f.remarks.size() + f.captions.size() + f.events.size());
    const qsizetype requestsBefore = f.server.requests().size();
    f.run.stop();

    // Every transfer of the row is given up at once, the part files removed; no picture is
    // asked for again and nothing more is reported.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.inFlight(u"img.example"_s), 0, 1000);
    // waitForWorkers must return true within 1 s, however long the transfers had left.
    QVERIFY(f.run.waitForWorkers(QDeadlineTimer(1000)));
    QCOMPARE(pictures.entryList(QDir::Files), QStringList());
    QTest::qWait(300);
    QCOMPARE(int(f.remarks.size() + f.captions.size() + f.events.size()), reportsBefore);
    QCOMPARE(f.server.requests().size(), requestsBefore);
    QVERIFY(f.failedPictures.isEmpty());
    QVERIFY(f.endings.isEmpty());
    QVERIFY(!QFile::exists(f.package()));
    // The stopped row stays unwritten and checked.
    QCOMPARE(f.storedDownloads(), QStringList({u"01|"_s}));

    // The row again, in a new run: it is written once, by that run.
    ServePictures(f.server, paths);
    QVERIFY(f.start());
    QVERIFY(f.ended());
    QCOMPARE(f.endings.first().first, DownloadRun::Outcome::Completed);
    QCOMPARE(PackageRecords(ReadWholeFile(f.package())).size(), 4);
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s}));
}

void TestRunController::rowPicturesGoSideBySide()
{
    // 4 item, 4 property and 6 description pictures, all from one host, each answered late.
    RunFixture f({{u"5001"_s, QString()}});
    // Built with RelayItem and RelayItemAnswer, so the number of each kind of picture can be
    // chosen.
    RelayItem item{.id = u"5001"_s};
    TestHttpServer::Response late;
    late.body = PictureBody(2000);
    late.contentType = "image/jpeg";
    // The delay keeps each request open long enough for the requests to overlap.
    late.delayMs = 150;
    for (const auto &[pictures, name, count] :
         {std::tuple{&item.itemPictures, u"i"_s, 4}, std::tuple{&item.propertyPictures, u"p"_s, 4},
          std::tuple{&item.descPictures, u"d"_s, 6}}) {
        for (int index = 0; index < count; ++index) {
            const QString path = u"/side/%1%2.jpg"_s.arg(name).arg(index);
            f.server.serve(path, late);
            pictures->append(u"http://img.example"_s + path);
        }
    }
    f.relay.answerItem(u"5001"_s, RelayItemAnswer(item));
    // Description pictures are fetched only with descLocal on.
    f.options.options.descLocal = true;
    QVERIFY(f.start());
    QVERIFY(f.ended());

    QCOMPARE(f.events.last(), u"ended Completed"_s);
    // As a browser: side by side, never more than six connections to one host for the row.
    QCOMPARE(f.server.peakInFlight(u"img.example"_s), TThreadDownload::MaxPerHost);
    // Item and property pictures share pkg (4 + 4); description pictures go to pkg_DESC.
    QCOMPARE(QDir(f.packageFolder + u"/pkg"_s).entryList(QDir::Files).size(), 8);
    QCOMPARE(QDir(f.packageFolder + u"/pkg_DESC"_s).entryList(QDir::Files).size(), 6);
    QVERIFY(f.remarks.contains(u"正在下载中...属性图片1(4/4) 属性图片2(4/4) 描述图片(6/6)"_s));
    QVERIFY(f.failedPictures.isEmpty());
}

void TestRunController::failedPictureIsTriedAgain_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<TestHttpServer::Response>("fault");
    QTest::addColumn<QString>("error"); // empty: the picture is kept

    // 4000 bytes in 500-byte chunks, with the connection dropped after 1500.
    TestHttpServer::Response dropped;
    dropped.body = QByteArray(4000, 'd');
    dropped.chunkSize = 500;
    dropped.dropAfterBytes = 1500;
    TestHttpServer::Response status;
    status.status = 503;
    status.body = "busy";
    QTest::newRow("dropped twice, then whole") << 2 << dropped << QString();
    // "?" stands for any non-empty error, since the text for a dropped connection is not fixed
    // here.
    QTest::newRow("dropped three times") << 3 << dropped << u"?"_s;
    QTest::newRow("503 three times") << 3 << status << u"HTTP/1.1 503 Service Unavailable"_s;
}

void TestRunController::failedPictureIsTriedAgain()
{
    QFETCH(int, failures);
    QFETCH(TestHttpServer::Response, fault);
    QFETCH(QString, error);

    RunFixture f({{u"1002"_s, PictureItem}});
    // The pause between tries of one picture; the gaps are checked against it with 10 ms slack.
    constexpr int Pause = 150;
    f.run.setPictureRetryPause(Pause);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> tries;
    f.server.answer(u"/bao/uploaded/i1/p1.jpg"_s, [&](const TestHttpServer::Request &) {
        tries.append(clock.elapsed());
        // The first `failures` requests get the fault, later ones the whole picture.
        if (tries.size() <= failures)
            return fault;
        TestHttpServer::Response whole;
        whole.body = "picture one";
        whole.contentType = "image/jpeg";
        return whole;
    });
    QVERIFY(f.start());
    QVERIFY(f.ended());

    // A failed picture does not hold the row up.
    QCOMPARE(f.events.last(), u"ended Completed"_s);
    // Three tries in each case: two faults then success, or three faults and no more.
    QCOMPARE(tries.size(), 3);
    for (qsizetype at = 1; at < tries.size(); ++at)
        QVERIFY2(tries.at(at) - tries.at(at - 1) >= Pause - 10,
                 qPrintable(u"%1 ms"_s.arg(tries.at(at) - tries.at(at - 1))));
    // Pictures are stored under the MD5 hex of their address with a .tbi suffix.
    const QString file =
        f.packageFolder + u"/pkg/"_s +
        QString::fromLatin1(QCryptographicHash::hash("http://img.example/bao/uploaded/i1/p1.jpg",
                                                     QCryptographicHash::Md5)
                                .toHex()) +
        u".tbi"_s;
    if (error.isEmpty()) {
        QCOMPARE(ReadWholeFile(file), QByteArray("picture one"));
        QVERIFY(f.failedPictures.isEmpty());
    } else {
        QVERIFY(!QFile::exists(file));
        QCOMPARE(f.failedPictures.size(), 1);
        const QString failed = f.failedPictures.first();
        QVERIFY2(failed.startsWith(u"http://img.example/bao/uploaded/i1/p1.jpg "_s),
                 qPrintable(failed));
        // section from field 1 to the end keeps error texts that contain blanks.
        if (error != u"?")
            QCOMPARE(failed.section(u' ', 1), error);
        else
            QVERIFY2(failed.section(u' ', 1).size() > 0, qPrintable(failed));
    }
    // Only whole pictures in the folder, no part file.
    QCOMPARE(QDir(f.packageFolder + u"/pkg"_s).entryList(QDir::Files).size(),
             error.isEmpty() ? 3 : 2);
}

void TestRunController::stoppedRunTriesNoPictureAgain()
{
    RunFixture f({{u"1002"_s, PictureItem}});
    // A 400 ms pause: a second try would show up either in waitForWorkers or in the 500 ms wait.
    f.run.setPictureRetryPause(400);
    TestHttpServer::Response dropped;
    dropped.body = QByteArray(4000, 'd');
    dropped.chunkSize = 500;
    dropped.dropAfterBytes = 1500;
    f.server.serve(u"/bao/uploaded/i1/p1.jpg"_s, dropped);
    QVERIFY(f.start());
    QTRY_COMPARE(f.requestsFor(u"/bao/uploaded/i1/p1.jpg"_s), 1);
    // Gives the first dropped transfer time to fail and enter its pause.
    QTest::qWait(100);
    f.run.stop();

    // The pause does not hold the worker, and no try follows the stop.
    QVERIFY(f.run.waitForWorkers(QDeadlineTimer(1000)));
    QTest::qWait(500);
    QCOMPARE(f.requestsFor(u"/bao/uploaded/i1/p1.jpg"_s), 1);
    QVERIFY(f.failedPictures.isEmpty());
    QVERIFY(f.endings.isEmpty());
}

void TestRunController::packageWriteFailureLeavesTheRunStanding()
{
    RunFixture f({{u"1001"_s, SkuItem}, {u"1002"_s, SkuItem}});
    // The package already holds these bytes before the run.
    const QByteArray old = ReadWholeFile(Packages + u"three_skus_then_pictures_5.5.csv"_s);
    {
        QFile file(f.package());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    {
        // The disk fills in the middle of the line.
        FileSizeLimit limit(old.size() + 100);
        // The limit allows 100 bytes past the old content and lasts until this block closes, so
        // the line's write fails partway.
        QVERIFY(f.start());
        QTRY_VERIFY_WITH_TIMEOUT(f.events.contains(u"save failed"_s), 20000);
    }
    QVERIFY2(f.remarks.last().startsWith(u"保存失败,错误:"_s), qPrintable(f.remarks.last()));
    QVERIFY(f.remarks.last().endsWith(u",请关闭."_s));
    // The failed write leaves the old bytes exactly, without a partial line.
    QCOMPARE(ReadWholeFile(f.package()), old);
    QCOMPARE(f.storedDownloads(), QStringList({u"01|"_s, u"01|"_s}));
    // The run stands at that row, until it is stopped: no next row, no end.
    QTest::qWait(300);
    // A save failure does not end the run: it stays active at that row until stopped.
    QVERIFY(f.run.isActive());
    QCOMPARE(f.events, QStringList({u"started 1/2 1001"_s, u"save failed"_s}));
    QCOMPARE(f.relay.bodies().size(), 1);
    f.run.stop();
    QVERIFY(!f.run.isActive());
    QVERIFY(f.endings.isEmpty());
}

void TestRunController::storeFailureEndsTheRun()
{
    RunFixture f({{u"1001"_s, SkuItem}, {u"1002"_s, SkuItem}});
    // The trigger aborts every update of TB_URL, so marking the written row fails.
    f.store.exec(u"create trigger refuse before update on TB_URL "
                 "begin select raise(abort, 'the store refused'); end"_s);
    QVERIFY(f.start());
    QVERIFY(f.ended());

    QCOMPARE(f.events, QStringList({u"started 1/2 1001"_s, u"ended StoreFailed"_s}));
    QVERIFY(f.endings.first().second.contains(u"the store refused"_s));
    // The line is in the package; the row is not marked, and no further row is asked for.
    QCOMPARE(PackageRecords(ReadWholeFile(f.package())).size(), 4);
    QCOMPARE(f.relay.bodies().size(), 1);
}

void TestRunController::rowGoneFromTheList_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("before its turn") << u"start"_s;
    QTest::newRow("while the relay is asked") << u"request"_s;
    QTest::newRow("while its pictures come") << u"pictures"_s;
}

void TestRunController::rowGoneFromTheList()
{
    QFETCH(QString, when);

    RunFixture f({{u"1001"_s, SkuItem}, {u"1002"_s, PictureItem}});
    // For "pictures" the gone row is the second: the first is unchecked, so the picture row runs
    // first.
    const qint64 gone = f.rows.rows.at(when == u"pictures" ? 1 : 0).uniqid;
    if (when == u"pictures") {
        f.rows.rows[0].checked = false;
        TestHttpServer::Response slow;
        // 20 bytes at 20 ms each keep p1 in progress while the row is removed.
        slow.body = QByteArray(20, 's');
        slow.chunkSize = 1;
        slow.chunkDelayMs = 20;
        f.server.serve(u"/bao/uploaded/i1/p1.jpg"_s, slow);
        QObject::connect(&f.run, &DownloadRun::rowProgress, &f.run,
                         [&f, gone](qint64, const QString &remark) {
                             // The first "正在下载中" remark marks the start of the row's pictures.
                             if (remark.startsWith(u"正在下载中"_s))
                                 f.rows.remove(gone);
                         });
    } else if (when == u"request") {
        // Removed while the relay handles the request.
        f.relay.setOnRequest([&f, gone](const TestHttpServer::Request &) { f.rows.remove(gone); });
    }
    QVERIFY(f.start());
    // Removed right after start returns, before the relay gets a request.
    if (when == u"start")
        f.rows.remove(gone);
    QVERIFY(f.ended());

    QCOMPARE(f.endings.first(), qMakePair(DownloadRun::Outcome::Failed, RowGone));
    QVERIFY(!f.run.isActive());
    QVERIFY(!QFile::exists(f.package()));
    QCOMPARE(f.relay.bodies().size(), when == u"start" ? 0 : 1);
    QCOMPARE(f.storedDownloads(), QStringList({u"01|"_s, u"01|"_s}));
}

void TestRunController::goingOnPastARowGoneFromTheList()
{
    RunFixture f({{u"1001"_s, SkuItem}, {u"1002"_s, SkuItem}, {u"1003"_s, SkuItem}});
    const qint64 gone = f.rows.rows.at(1).uniqid;
    // The seller deletes the second row while the relay is asked for it.
    f.relay.setOnRequest([&f, gone](const TestHttpServer::Request &request) {
        if (BodyValue(request.body, "num_iid") == u"1002"_s)
            f.rows.remove(gone);
    });
    QList<qint64> goneRows;
    QObject::connect(&f.run, &DownloadRun::rowGone, &f.run,
                     [&goneRows](qint64 uniqid) { goneRows.append(uniqid); });
    // continuePastFailure lets the run go on past the gone row.
    DownloadRunSetup setup = f.setup();
    setup.choices.continuePastFailure = true;
    QVERIFY(f.run.start(setup));
    QVERIFY(f.ended());

    // The gone row has started but is neither done nor failed.
    QCOMPARE(f.events, QStringList({u"started 1/3 1001"_s, u"done 1001"_s, u"started 2/3 1002"_s,
                                    u"started 3/3 1003"_s, u"done 1003"_s, u"ended Completed"_s}));
    QCOMPARE(goneRows, QList<qint64>{gone});
    QCOMPARE(f.relay.bodies().size(), 3);
    QCOMPARE(PackageRecords(ReadWholeFile(f.package())).size(), 5);
    // The gone row is neither written nor failed, in the counts and in the store.
    QCOMPARE(f.run.counts().written, 2);
    QCOMPARE(f.run.counts().failed, 0);
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"01|"_s, u"10|完成-"_s}));
    // The run log names the removed row with its ids, and its end line gives the count of written
    // rows.
    const QString log = QString::fromUtf8(ReadWholeFile(RunLogPath(f.package())));
    QVERIFY2(log.contains(u"\t已移除\t1002\t1002\t下载的宝贝已不在列表中\r\n"_s), qPrintable(log));
    QVERIFY(log.contains(u"\t结束\t本次共下载 2 个宝贝.\r\n"_s));
}

void TestRunController::packageIdsThatCannotBeReadAreSaid_data()
{
    QTest::addColumn<bool>("relayFails");
    QTest::newRow("run completes") << false;
    QTest::newRow("run stops at a failed row") << true;
}

void TestRunController::packageIdsThatCannotBeReadAreSaid()
{
    QFETCH(bool, relayFails);

    RunFixture f({{u"1001"_s, SkuItem}});
    {
        // A package of another tool, without a num_id column.
        QFile file(f.package());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The header lacks num_id, so the package ids cannot be read.
        const QString text = u"\uFEFFversion 1.00\r\ntitle\tid\r\n宝贝名称\tID\r\n\"a\"\t1001"_s;
        // Written as raw UTF-16 code units behind a BOM.
        file.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
    if (relayFails) {
        TestHttpServer::Response error;
        error.body = ReadWholeFile(Answers + u"error_missing_arguments.xml"_s);
        f.relay.queue(error);
    }
    DownloadRunSetup setup = f.setup();
    // Append with skipPackagedItems makes the run read the package ids, which fail here.
    setup.write = PackageWriteChoice::Append;
    setup.choices.skipPackagedItems = true;
    QVERIFY(f.run.start(setup));
    QVERIFY(f.ended());

    // The notice says the ids could not be read, so no row was skipped.
    const QString notice = u"数据包中的宝贝ID无法读取,本次没有跳过已在数据包中的宝贝: \""_s +
                           QDir::toNativeSeparators(f.package()) + u"\"的表头中没有num_id列"_s;
    if (relayFails) {
        // On failure the notice follows the reason after a CRLF.
        QCOMPARE(f.endings.first().second,
                 Failure + u"Missing required arguments,,\r\n"_s + notice);
    } else {
        QCOMPARE(f.events.last(), u"ended Completed"_s);
        // Every row was downloaded, the one the package may hold too.
        QCOMPARE(f.relay.bodies().size(), 1);
        // On success the notice goes between the count and the closing question of RunEndQuestion.
        QCOMPARE(RunEndQuestion(f.run.counts()),
                 u"本次共下载 1 个宝贝.\r\n"_s + notice +
                     u"\r\n完成下载并生成淘宝助理数据包.现在是否要打开文件位置?"_s);
    }
    const QStringList log = QString::fromUtf8(ReadWholeFile(RunLogPath(f.package())))
                                .split(u"\r\n"_s, Qt::SkipEmptyParts);
    // The log's first line records the skip choice. Its second line, past the first 20 characters,
    // is the notice.
    QVERIFY(log.value(0).endsWith(u"\t追加时跳过已在数据包中的宝贝: 是"_s));
    QCOMPARE(log.value(1).mid(20), u"提示\t"_s + notice);
}

void TestRunController::packageIdsAreReadBesideTheRun()
{
    // The package holds 36123456789 and 40987654321.
    RunFixture f({{u"36123456789"_s, SkuItem}, {u"1002"_s, SkuItem}});
    QVERIFY(QFile::copy(Packages + u"three_skus_then_pictures_5.5.csv"_s, f.package()));
    // Each release lets one blocked read go on.
    QSemaphore release;
    QAtomicInt reads;
    QThread *caller = QThread::currentThread();
    std::atomic<bool> readOnTheCaller = false;
    // Each read waits until the test lets it go on.
    f.run.setPackageIdsReader([&](const QString &fileName, const std::atomic<bool> &cancelled) {
        // Stays true once any read ran on the caller's thread; the end check wants every read off
        // it.
        readOnTheCaller = readOnTheCaller || QThread::currentThread() == caller;
        reads.fetchAndAddRelaxed(1);
        release.acquire();
        // The real reader, with a 1 MiB limit and the run's cancel flag.
        return ReadPackageIds(fileName, 1 << 20, &cancelled);
    });
    DownloadRunSetup setup = f.setup();
    setup.write = PackageWriteChoice::Append;
    setup.choices.skipPackagedItems = true;

    // Stopped while the ids are read: the ids that come late start nothing.
    QVERIFY(f.run.start(setup));
    // The stop comes while the first read is blocked; only then is the read released.
    QTRY_COMPARE(reads.loadRelaxed(), 1);
    f.run.stop();
    release.release();
    QTest::qWait(200);
    QVERIFY(f.events.isEmpty());
    QVERIFY(f.relay.bodies().isEmpty());

    // The first row waits for the ids, however long they take.
    QVERIFY(f.run.start(setup));
    QTRY_COMPARE(reads.loadRelaxed(), 2);
    QTest::qWait(200);
    // With the read held, the run stays active and no row starts.
    QVERIFY(f.run.isActive());
    QVERIFY(f.events.isEmpty());
    release.release();
    QVERIFY(f.ended());
    QVERIFY(!readOnTheCaller);
    // The row already in the package is reported started and done but skipped: only 1002 reaches
    // the relay.
    QCOMPARE(f.events, QStringList({u"started 1/2 36123456789"_s, u"done 36123456789"_s,
                                    u"started 2/2 1002"_s, u"done 1002"_s, u"ended Completed"_s}));
    QCOMPARE(f.relay.bodies().size(), 1);
    QCOMPARE(f.run.counts().skipped, 1);
}

void TestRunController::runFolders_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("error");

    QTest::newRow("fine") << u"pkg.csv"_s << QString();
    QTest::newRow("missing folder")
        << u"gone/pkg.csv"_s << u"文件夹不存在,请重新配置\"保存文件位置\"."_s;
    QTest::newRow("package is a folder")
        << u"folder.csv"_s << u"是一个文件夹,请重新配置\"保存文件位置\"."_s;
    QTest::newRow("no path") << QString() << u"文件夹不存在,请重新配置\"保存文件位置\"."_s;
}

void TestRunController::runFolders()
{
    QFETCH(QString, package);
    QFETCH(QString, error);

    QTemporaryDir dir;
    // folder.csv exists as a folder, for the case where the package path names a directory.
    QVERIFY(QDir().mkpath(dir.filePath(u"folder.csv"_s)));
    const QString path = package.isEmpty() ? QString() : dir.filePath(package);
    const RunFolders folders = PrepareRunFolders(path);
    QVERIFY2(folders.error.endsWith(error), qPrintable(folders.error));
    QCOMPARE(folders.error.isEmpty(), error.isEmpty());
    if (error.isEmpty()) {
        // outputFolder is the package's folder in native separators, with a trailing separator.
        QCOMPARE(folders.outputFolder, QDir::toNativeSeparators(dir.path() + u'/'));
        // The picture and description folders are created and exist as directories.
        QVERIFY(QFileInfo(folders.pictureFolder).isDir());
        QVERIFY(QFileInfo(folders.descFolder).isDir());
    }
}

QTEST_GUILESS_MAIN(TestRunController)
#include "tst_runcontroller.moc"
