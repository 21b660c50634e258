#include "recordingprompt.h"
#include "shell/storestartup.h"
#include "shell/tfrmloginshow.h"
#include "store/tadomain.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void driverErrorOffersRegistration_data();
    void driverErrorOffersRegistration();
    void otherErrorIsShownAsItIs();
    void registerDllSwallowsFailures();
    void programCreatesItsStoreOnFirstStart();
};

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

void TestShell::programCreatesItsStoreOnFirstStart()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/程序 目录/"_s;
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + u"Orvane"_s;
    QVERIFY(QFile::copy(QStringLiteral(ORVANE_PROGRAM), program));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(environment);
    process.start(program, {});
    QVERIFY(process.waitForStarted());

    const QString database = TADOMain::DatabasePath(folder);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(database), 20000);
    QTest::qWait(500);
    QCOMPARE(process.state(), QProcess::Running); // the window is up, not a failure path
    process.kill();
    process.waitForFinished();

    TADOMain module(u"check"_s);
    QCOMPARE(module.DataModuleCreate(folder), QString());
    QSqlQuery query(module.ADOConn());
    QVERIFY(query.exec(u"select count(*) from _Parameter"_s));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 4);
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
