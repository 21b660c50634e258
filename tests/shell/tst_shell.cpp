#include "closedport.h"
#include "download/downloadoptions.h"
#include "readonlyfolder.h"
#include "recordingprompt.h"
#include "shell/pictures.h"
#include "shell/servicenotices.h"
#include "shell/startupsteps.h"
#include "shell/storestartup.h"
#include "shell/tfrmabout.h"
#include "shell/tfrmloginshow.h"
#include "store/options.h"
#include "store/tadomain.h"
#include "storefixture.h"
#include "support/appsettings.h"
#include "support/signrequest.h"
#include "support/textcodec.h"
#include "testhttpserver.h"
#include "waitforrequest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

#ifdef Q_OS_LINUX
#include "filesizelimit.h"
#endif

using namespace Qt::StringLiterals;

namespace {

// Fetches the tips as the window does, without the wait before the request.
bool fetchTips(const QString &tipsBaseUrl, const QString &tipsFile, const QString &errorLog)
{
    TipsFetch fetch(tipsBaseUrl, tipsFile, errorLog);
    fetch.setWait(0);
    fetch.start();
    return WaitForFinished(fetch);
}

// WCAG contrast ratio of two colours: 1 (same) to 21 (black on white).
double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb rgb) {
        const auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
               0.0722 * channel(qBlue(rgb));
    };
    const double first = luminance(a) + 0.05;
    const double second = luminance(b) + 0.05;
    return first > second ? first / second : second / first;
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void driverErrorOffersRegistration_data();
    void driverErrorOffersRegistration();
    void otherErrorIsShownAsItIs();
    void registerDllSwallowsFailures();
    void splashAsksForTheWindowOnce();
    void aboutBoxContactLinesAreReadable();
    void programCreatesItsStoreOnFirstStart_data();
    void programCreatesItsStoreOnFirstStart();

    void relayHostDiscovery_data();
    void relayHostDiscovery();
    void captions();
    void newFileWithinTheMinuteGetsANameOfItsOwn();
    void downloadOptionsOnAFreshStore();
    void downloadOptionsStoredValues();
    void storedPackageFolderIsNotCreated();
    void noticeTexts();
    void quota_data();
    void quota();
    void tips();
    void tipsStayWholeWhenTheWriteFails();
};

void TestShell::relayHostDiscovery_data()
{
    QTest::addColumn<QString>("site"); // "server": the test's server; else the site itself
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("expected");

    const QString server = u"server"_s;
    QTest::newRow("blanks around")
        << server << QByteArray("<html><remoteip> 10.0.0.5:81 \r\n</remoteip>") << u"10.0.0.5:81"_s;
    QTest::newRow("plain") << server << QByteArray("x<remoteip>relay.example:8080</remoteip>y")
                           << u"relay.example:8080"_s;
    QTest::newRow("no markers") << server << QByteArray("<html>moved</html>") << u"default.host"_s;
    QTest::newRow("nothing between")
        << server << QByteArray("<remoteip></remoteip>") << u"default.host"_s;
    QTest::newRow("only blanks between")
        << server << QByteArray("<remoteip>   </remoteip>") << QString();
    QTest::newRow("refused") << ClosedPortHost() << QByteArray() << u"default.host"_s;
    QTest::newRow("no address") << QString() << QByteArray() << u"fallback.host"_s;
}

void TestShell::relayHostDiscovery()
{
    QFETCH(QString, site);
    QFETCH(QByteArray, page);
    QFETCH(QString, expected);

    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/remoteip.htm"_s, page);
    RelayHostLookup lookup(site == u"server"_s ? server.hostAndPort() : site, u"default.host"_s,
                           u"fallback.host"_s);
    QSignalSpy finished(&lookup, &RelayHostLookup::finished);
    lookup.start();
    QVERIFY(finished.isEmpty()); // the answer comes from the event loop, also the fallback
    QVERIFY(WaitForFinished(lookup));
    QCOMPARE(lookup.host(), expected);
    QCOMPARE(finished.size(), 1);
}

void TestShell::captions()
{
    QCOMPARE(WindowCaption(u"2.4.1.2"_s), u"岚鹊宝贝助手 V2.4"_s);
    QCOMPARE(WindowCaption(u"2.10.0.0"_s), u"岚鹊宝贝助手 V2.10"_s);
    QCOMPARE(TrayHint(u"2.4.1.2"_s), u"岚鹊宝贝助手 V2.4.1.2"_s);
    QCOMPARE(DefaultOutputFile(u"/home/u/LQDownload/"_s, QDateTime(QDate(2026, 3, 4), QTime(5, 6))),
             u"/home/u/LQDownload/淘宝助理数据包_2603040506.csv"_s);
}

void TestShell::newFileWithinTheMinuteGetsANameOfItsOwn()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/"_s;
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6));
    const QString first = folder + u"淘宝助理数据包_2603040506.csv"_s;
    QCOMPARE(NewOutputFile(folder, now), first);
    // The package of a run a moment ago is never appended to as a new file.
    for (const QString &taken : {first, folder + u"淘宝助理数据包_2603040506_2.csv"_s}) {
        QFile file(taken);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(NewOutputFile(folder, now), folder + u"淘宝助理数据包_2603040506_3.csv"_s);
}

void TestShell::downloadOptionsOnAFreshStore()
{
    StoreFixture store(u"options"_s);
    const QSqlDatabase db = store.db();
    const QString folder = store.filePath(u"LQDownload/"_s);
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 30));

    const StoreResult<DownloadOptions> loaded = LoadDownloadOptions(db, folder, now);
    QCOMPARE(loaded.errorText, QString());
    DownloadOptions options = loaded.value;
    QVERIFY(options.clearLink);
    QVERIFY(!options.pagePrice);
    QVERIFY(options.descLocal);
    QVERIFY(options.version55);
    // Kept with the platform's separators, as the path field shows it.
    QCOMPARE(options.saveFile,
             QDir::toNativeSeparators(folder + u"淘宝助理数据包_2612130930.csv"_s));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(StoredOption(db, 501), u"1"_s);
    QCOMPARE(StoredOption(db, 601), u"0"_s);
    QCOMPARE(StoredOption(db, 602), u"1"_s);
    QCOMPARE(StoredOption(db, 603), u"0"_s);
    QCOMPARE(StoredOption(db, 500), options.saveFile);

    options.pagePrice = true;
    options.version55 = false;
    options.saveFile = u"/x/o'neil.csv"_s;
    QCOMPARE(SaveDownloadOptions(db, options), QString());
    QCOMPARE(StoredOption(db, 601), u"1"_s);
    QCOMPARE(StoredOption(db, 603), u"1"_s);
    QCOMPARE(StoredOption(db, 500), u"/x/o'neil.csv"_s);
}

void TestShell::downloadOptionsStoredValues()
{
    StoreFixture store(u"stored"_s);
    const QSqlDatabase db = store.db();
    store.exec(u"insert into _Parameter(NM,ParaValue) select 501,'yes'"_s);
    store.exec(u"insert into _Parameter(NM,ParaValue) select 603,'2'"_s);
    store.exec(u"delete from _Parameter where NM=500"_s);

    const QString folder = store.filePath(u"out/"_s);
    const StoreResult<DownloadOptions> loaded =
        LoadDownloadOptions(db, folder, QDateTime::currentDateTime());
    QCOMPARE(loaded.errorText, QString());
    const DownloadOptions &options = loaded.value;
    QVERIFY(!options.clearLink); // only "1" means on
    QVERIFY(!options.version55); // anything but "0" is 5.6
    QVERIFY(options.saveFile.startsWith(folder));
    QCOMPARE(StoredOption(db, 500), std::nullopt); // proposed, never remembered
}

void TestShell::storedPackageFolderIsNotCreated()
{
    // A folder that went away is for the download to ask about, not to be made again here.
    StoreFixture store(u"gone"_s);
    const QSqlDatabase db = store.db();
    const QString stored = QDir::toNativeSeparators(store.filePath(u"gone/pkg.csv"_s));
    store.exec(u"delete from _Parameter where NM=500"_s);
    store.exec(u"insert into _Parameter(NM,ParaValue) select 500,'"_s + stored + u"'"_s);
    const QString defaultFolder = store.filePath(u"LQDownload/"_s);

    const StoreResult<DownloadOptions> loaded =
        LoadDownloadOptions(db, defaultFolder, QDateTime::currentDateTime());
    QCOMPARE(loaded.errorText, QString());
    QCOMPARE(loaded.value.saveFile, stored);
    QVERIFY(!QFileInfo::exists(store.filePath(u"gone"_s)));
    QVERIFY(!QFileInfo::exists(defaultFolder));
}

void TestShell::noticeTexts()
{
    QCOMPARE(NoticeCaption(u"　新版本发布\r\n欢迎使用　"_s), u"新版本发布 欢迎使用"_s);
    QCOMPARE(EncodeRelayAccountCode(u" ab-C_1.x 中#%*+<> "_s),
             QByteArray("ab-C_1.x%20%E4%B8%AD%23%25%2A%2B%3C%3E"));

    TTBAPP app;
    app.Host = u"10.0.0.1:81"_s;
    AppSettings settings;
    settings.AppKey = u"k"_s;
    settings.AppSecret = u"s"_s;
    ApplyRelaySettings(app, settings);
    QCOMPARE(app.ServiceURL, u"http://10.0.0.1:81/openapi/getdata.aspx"_s);
    QCOMPARE(app.RefererURL, u"http://10.0.0.1:81"_s);
    QCOMPARE(app.AppKey, u"k"_s);
}

void TestShell::quota_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");

    QTest::newRow("number") << QByteArray("12345") << u"当月淘宝API剩余流量:12345"_s << true;
    QTest::newRow("script block") << QByteArray("678<script>track()</script>")
                                  << u"当月淘宝API剩余流量:678"_s << true;
    QTest::newRow("empty") << QByteArray() << u"当月淘宝API剩余流量: - "_s << true;
    QTest::newRow("refused") << QByteArray("refused") << u"当月淘宝API剩余流量: - "_s << false;
}

void TestShell::quota()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, text);
    QFETCH(bool, visible);

    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/Orvane/getflow.asp"_s, answer, "text/plain");
    const bool refused = answer == "refused";
    QuotaRequest request(refused ? ClosedPortHost() : server.hostAndPort(), u"码 1"_s);
    request.start();
    QVERIFY(WaitForFinished(request));
    QCOMPARE(request.notice().text, text);
    QCOMPARE(request.notice().visible, visible);
    if (!refused)
        QCOMPARE(server.requests().first().query, QByteArray("codeid=%E7%A0%81%201"));
}

void TestShell::tips()
{
    QTemporaryDir dir;
    const QString tipsFile = dir.filePath(u"ORVTips.txt"_s);
    const QString errorLog = dir.filePath(u"Error.log"_s);
    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/tips/ORVTIPS.asp"_s, EncodeGb18030(u"第一条提示\r\n第二条"_s));

    QVERIFY(fetchTips(server.url(u"/tips/"_s).toString(), tipsFile, errorLog));
    QCOMPARE(FirstTipsLine(tipsFile), std::optional<QString>(u"第一条提示"_s));

    // Unreachable: the previous tips stay.
    QVERIFY(fetchTips(u"http://%1/tips/"_s.arg(ClosedPortHost()), tipsFile, errorLog));
    QCOMPARE(FirstTipsLine(tipsFile), std::optional<QString>(u"第一条提示"_s));
    QVERIFY(!QFile::exists(errorLog));

    // An address that cannot be formed goes to the error log.
    QVERIFY(fetchTips(u"::not an address"_s, tipsFile, errorLog));
    QFile log(errorLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(DecodeGb18030(log.readAll()).contains(u" 异常错误:"_s));
    QCOMPARE(FirstTipsLine(dir.filePath(u"missing.txt"_s)), std::nullopt);
}

void TestShell::tipsStayWholeWhenTheWriteFails()
{
#ifndef Q_OS_LINUX
    QSKIP("the write fault comes from a file size limit of Linux");
#else
    QTemporaryDir dir;
    const QString tipsFile = dir.filePath(u"ORVTips.txt"_s);
    const QByteArray older = EncodeGb18030(u"旧的提示\r\n"_s);
    {
        QFile file(tipsFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(older);
    }
    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/tips/ORVTIPS.asp"_s, EncodeGb18030(u"新的提示\r\n"_s).repeated(1000));

    {
        // Every write past the first 1 KiB of a file fails, as on a full disk.
        FileSizeLimit full(1024);
        QVERIFY(
            fetchTips(server.url(u"/tips/"_s).toString(), tipsFile, dir.filePath(u"Error.log"_s)));
    }

    QCOMPARE(server.requests().size(), 1);
    QFile file(tipsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), older);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"ORVTips.txt"_s});
#endif
}

void TestShell::driverErrorOffersRegistration_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("answerYes");

    QTest::newRow("provider, yes") << u"the provider is not registered"_s << true;
    QTest::newRow("OLE DB, no") << u"OLE DB error 0x80040154"_s << false;
}

void TestShell::driverErrorOffersRegistration()
{
    QFETCH(QString, error);
    QFETCH(bool, answerYes);

    QTemporaryDir dir;
    const QString folder = dir.path() + u"/"_s;
    QVERIFY(QFile::copy(QStringLiteral(ORVANE_FAKE_DRIVER), folder + u"sqlceoledb30.dll"_s));
    const QString mark = dir.filePath(u"registered"_s);
    qputenv("ORVANE_FAKE_DRIVER_MARK", QFile::encodeName(mark));

    RecordingPrompt prompt;
    prompt.answerNext(answerYes ? Prompt::Answer::Yes : Prompt::Answer::No);
    ReportStoreOpenFailure(error, folder);

    QCOMPARE(prompt.shown().size(), answerYes ? 2 : 1);
    const auto question = prompt.shown().first();
    QCOMPARE(question.caption, u"提示"_s);
    QCOMPARE(question.text,
             u"无法正常加载数据,可能SQL CE 驱动未安装，现在是否要处理?\r\n"_s + error);
    QCOMPARE(question.icon, Prompt::Icon::Warning);
    QCOMPARE(question.buttons, Prompt::Buttons::YesNo);
    QCOMPARE(QFile::exists(mark), answerYes);
    if (answerYes) {
        QCOMPARE(prompt.last().text, u"成功安装 SQL CE 驱动,请重新运行岚鹊宝贝助手."_s);
        QCOMPARE(prompt.last().caption, u"提示"_s);
        QCOMPARE(prompt.last().icon, Prompt::Icon::Information);
    }
}

void TestShell::otherErrorIsShownAsItIs()
{
    RecordingPrompt prompt;
    // The test is case-sensitive: "Provider" is not a driver error.
    ReportStoreOpenFailure(u"file is not a database (Provider)"_s, u"/nowhere/"_s);
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.last().caption, u"错误"_s);
    QCOMPARE(prompt.last().text, u"file is not a database (Provider)"_s);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Error);
}

void TestShell::registerDllSwallowsFailures()
{
    QTemporaryDir dir;
    TfrmLoginShow::RegisterDll(dir.filePath(u"missing.dll"_s));
    QFile notALibrary(dir.filePath(u"broken.dll"_s));
    QVERIFY(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("MZ not really");
    notALibrary.close();
    TfrmLoginShow::RegisterDll(notALibrary.fileName());
}

void TestShell::splashAsksForTheWindowOnce()
{
    TfrmLoginShow splash;
    splash.setDelay(10);
    QSignalSpy timeUp(&splash, &TfrmLoginShow::timeUp);
    splash.show();
    QVERIFY(timeUp.isEmpty());
    QVERIFY(timeUp.wait(5000));
    QTest::qWait(50);
    QCOMPARE(timeUp.size(), 1);
    QCOMPARE(splash.size(), QSize(467, 307));
}

void TestShell::programCreatesItsStoreOnFirstStart_data()
{
    QTest::addColumn<bool>("readOnly"); // a program folder its user may not write
    QTest::addColumn<bool>("marked");   // the installer's mark beside the programs
    QTest::newRow("portable copy") << false << false;
    QTest::newRow("installed copy") << true << false;
    QTest::newRow("installed copy its user may write") << false << true;
}

void TestShell::programCreatesItsStoreOnFirstStart()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, marked);
    const bool installed = readOnly || marked;
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/程序 目录/"_s;
    const QString home = dir.path() + u"/home"_s;
    QVERIFY(QDir().mkpath(folder));
#ifdef Q_OS_WIN
    const QString programName = u"Orvane.exe"_s;
#else
    const QString programName = u"Orvane"_s;
#endif
    const QString program = folder + programName;
    QVERIFY(QFile::copy(QStringLiteral(ORVANE_PROGRAM), program));

    // The maker's site and the relay on a loopback server, so the start-up runs to its end;
    // an installed copy finds them in the settings shipped beside it.
    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/remoteip.htm"_s,
                 "<remoteip>" + server.hostAndPort().toLatin1() + "</remoteip>");
    server.serve(u"/Orvane/getflow.asp"_s, "100", "text/plain");
    server.serve(u"/tips/ORVTIPS.asp"_s, EncodeGb18030(u"提示\r\n"_s), "text/plain");
    AppSettings settings;
    settings.MakerSite = server.hostAndPort();
    settings.TipsBaseURL = server.url(u"/tips/"_s).toString();
    QCOMPARE(SaveAppSettings(folder, settings), QString());
    QStringList shipped{programName, u"Orvane.ini"_s};
    if (marked) {
        QFile mark(folder + u"orvane.installed"_s);
        QVERIFY(mark.open(QIODevice::WriteOnly));
        shipped.append(mark.fileName().section(u'/', -1));
    }
    std::optional<ReadOnlyFolder> locked;
    if (readOnly) {
        locked.emplace(folder);
        if (!locked->held())
            QSKIP("this user writes into any folder here");
    }
    const QString dataFolder = installed ? home + u"/Orvane/"_s : folder;

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"HOME"_s, dir.path()); // the default output folder goes there
    environment.insert(u"XDG_DATA_HOME"_s, home);
    process.setProcessEnvironment(environment);
    process.start(program, {});
    QVERIFY(process.waitForStarted());

    // Every step of the start-up has asked the server, and the tips, asked for last, are
    // saved: the main window is up and running.
    const QString tips = dataFolder + u"ORVTips.txt"_s;
    const auto asked = [&] {
        QStringList paths;
        for (const TestHttpServer::Request &request : server.requests())
            paths.append(request.path);
        paths.sort();
        return paths;
    };
    const QStringList startUpPaths{u"/Orvane/getflow.asp"_s, u"/remoteip.htm"_s,
                                   u"/tips/ORVTIPS.asp"_s};
    QTRY_VERIFY_WITH_TIMEOUT((asked() == startUpPaths && QFile::exists(tips)) ||
                                 process.state() != QProcess::Running,
                             30000);
    QCOMPARE(process.state(), QProcess::Running); // not a failure path
    QCOMPARE(asked(), startUpPaths);
    QVERIFY(QFile::exists(tips));
    process.kill();
    process.waitForFinished();
    locked.reset();
    if (installed) {
        // The program's folder holds what was shipped and nothing more.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                        QDir::Name),
                 shipped);
        QVERIFY(!QFile::exists(dataFolder + u"Orvane.ini"_s)); // nothing saved yet
    }

    TADOMain module(u"check"_s);
    QCOMPARE(module.DataModuleCreate(dataFolder), QString());
    QVERIFY(QFile::exists(dataFolder + u"TBData/TBDataORV.db"_s));
    QSqlQuery query(module.ADOConn());
    QVERIFY(query.exec(u"select NM from _Parameter order by NM"_s));
    QStringList keys;
    while (query.next())
        keys.append(query.value(0).toString());
    // The rows of a shipped store, and those the main window adds.
    QCOMPARE(keys, (QStringList{u"4"_s, u"10"_s, u"11"_s, u"500"_s, u"501"_s, u"601"_s, u"602"_s,
                                u"603"_s, u"604"_s, u"605"_s}));
    QVERIFY(StoredOption(module.ADOConn(), 500)
                .value_or(QString())
                .startsWith(QDir::toNativeSeparators(dir.path() + u"/LQDownload/"_s)));
}

void TestShell::aboutBoxContactLinesAreReadable()
{
    TfrmAbout about(u"2.4.1.2"_s, u"www.maker.invalid"_s, u"help@maker.invalid"_s);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QImage shown = about.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage picture = Pictures::splash().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), picture.size());

    int contactLines = 0;
    for (const QLabel *label : about.findChildren<QLabel *>()) {
        if (label->text().isEmpty() || label->objectName() == u"_Version"_s)
            continue;
        ++contactLines;
        // The strongest text pixel against the picture under it, as WCAG measures text.
        double best = 1;
        const QRect area = label->geometry() & shown.rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, contrast(shown.pixel(x, y), picture.pixel(x, y)));
        QVERIFY2(best >= 4.5, qPrintable(label->text() + u" contrast "_s + QString::number(best)));
    }
    QCOMPARE(contactLines, 3);
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
