// A download run meeting the faults of a seller's machine: pictures that break off, a package
// whose disk fills or whose folder goes, a store that another program holds or that cannot be
// written, and the program killed in the middle of a run.

#include "download/itempictures.h"
#include "download/packagelayout.h"
#include "download/packagewriter.h"
#include "downloadrunfixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/mount.h>

namespace {

// A small filesystem of its own for the package, so that a full disk is a real one. Needs
// the right to mount (the tests run as root in CI); without it the test is skipped.
class SmallFilesystem
{
public:
    explicit SmallFilesystem(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted =
            ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallFilesystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

    // Writes a filler file until the disk is full.
    void fill() const
    {
        QFile filler(m_folder + u"/filler"_s);
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write(block.left(1)) == 1) {
        }
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

// The relay answers the item with three SKUs under the id asked for, so every row has a line
// of its own.
QByteArray ItemAnswerFor(const QString &id)
{
    QByteArray answer = FixtureAnswer(SkuItem);
    answer.replace("<num_iid>36123456789</num_iid>", "<num_iid>" + id.toLatin1() + "</num_iid>");
    return answer;
}

// The same with a description of 40 KB, larger than any slack a filesystem block leaves.
QByteArray LargeItemAnswerFor(const QString &id)
{
    QByteArray answer = ItemAnswerFor(id);
    answer.replace("<desc>", "<desc>" + QByteArray(40000, 'x'));
    return answer;
}

int LinesOf(const QByteArray &package)
{
    return int(package.count(QByteArray("\r\0\n\0", 4))) + (package.isEmpty() ? 0 : 1) - 3;
}

// The item lines of a 5.5 package, each split into its cells; a line that is not whole (a
// cell too few or too many) fails the test.
QList<QStringList> ItemLines(const QByteArray &package)
{
    if (!package.startsWith("\xFF\xFE"))
        return {};
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(package.constData() + 2), (package.size() - 2) / 2);
    QList<QStringList> lines;
    const QStringList all = text.split(u"\r\n"_s);
    for (qsizetype i = 3; i < all.size(); ++i)
        lines.append(all.at(i).split(u'\t'));
    return lines;
}

} // namespace

class TestRunFaults : public QObject
{
    Q_OBJECT

private slots:
    void pictureFaultsDoNotStopTheRow();
    void fullDiskKeepsTheWrittenLines();
    void vanishedFolderIsMadeAgain();
    void packageReplacedByAFolder();
    void storeLockedByAnotherProgram_data();
    void storeLockedByAnotherProgram();
    void readOnlyStore();
    void killedInTheMiddleOfARun();
    void closedDuringASlowPicture();
};

void TestRunFaults::pictureFaultsDoNotStopTheRow()
{
    Fixture f({{u"1002"_s, PictureItem}});
    TestHttpServer::Response dropped;
    dropped.body = QByteArray(8000, 'd');
    dropped.chunkSize = 1000;
    dropped.dropAfterBytes = 3000;
    f.server.serve(u"/bao/uploaded/i1/p1.jpg"_s, dropped);
    TestHttpServer::Response huge; // far past the cap, without announcing it
    huge.body = QByteArray(1 << 20, 'h');
    huge.endless = true;
    f.server.serve(u"/bao/uploaded/i2/p2.jpg"_s, huge);
    f.server.redirect(u"/bao/uploaded/i3/q.jpg"_s, u"http://img.example/bao/uploaded/i3/q.jpg"_s);
    f.start();
    QStringList remarks;
    QObject::connect(f.model(), &QAbstractItemModel::dataChanged, f.model(),
                     [&] { remarks.append(f.model()->row(0).remark); });
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::No);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 60000);

    // Every picture failed, none left half-written; the row is written all the same.
    QVERIFY(remarks.contains(u"正在下载中...属性图片1(2/2) 属性图片2(1/1) "_s));
    QCOMPARE(QDir(f.packageFolder + u"/pkg"_s).entryList(QDir::Files), QStringList());
    QCOMPARE(LinesOf(ReadWholeFile(f.package())), 1);
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s}));
}

void TestRunFaults::fullDiskKeepsTheWrittenLines()
{
    Fixture f({{u"1001"_s, SkuItem}, {u"1002"_s, SkuItem}});
    SmallFilesystem disk(f.packageFolder);
    if (!disk.mounted()) {
        // CI runs as root: there the scenario must run, not pass by being skipped.
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("cannot mount a small filesystem for the package");
        QSKIP("mounting a small filesystem needs root");
    }
    // The second item comes once the disk is full.
    bool full = false;
    f.server.answer(u"/openapi/getdata.aspx"_s, [&](const TestHttpServer::Request &request) {
        const QString id = BodyValue(request.body, "num_iid");
        if (id == u"1002"_s && !full) {
            disk.fill();
            full = true;
        }
        TestHttpServer::Response response;
        response.body = LargeItemAnswerFor(id);
        return response;
    });
    f.start();
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(prompt.last().text.startsWith(u"保存失败,错误:"_s), 20000);

    QVERIFY2(prompt.last().text.contains(u"No space left on device"_s),
             qPrintable(prompt.last().text));
    const QList<QStringList> lines = ItemLines(ReadWholeFile(f.package()));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().size(), PackageColumns(PackageFormat::V55).size());
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"01|"_s}));
    QVERIFY(f.busy()); // until cancelled
    f.window->progressPanel()->_CancelClick();
}

void TestRunFaults::vanishedFolderIsMadeAgain()
{
    Fixture f({{u"1001"_s, SkuItem}, {u"1002"_s, SkuItem}});
    f.server.answer(u"/openapi/getdata.aspx"_s, [&](const TestHttpServer::Request &request) {
        const QString id = BodyValue(request.body, "num_iid");
        if (id == u"1002"_s)
            QDir(f.packageFolder).removeRecursively();
        TestHttpServer::Response response;
        response.body = ItemAnswerFor(id);
        return response;
    });
    f.start();
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::No);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

    // The folders beside the package are made again and a new package begins there.
    const QList<QStringList> lines = ItemLines(ReadWholeFile(f.package()));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(u"\"1002\""_s));
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"10|完成-"_s}));
}

void TestRunFaults::packageReplacedByAFolder()
{
    Fixture f({{u"1001"_s, SkuItem}, {u"1002"_s, SkuItem}});
    f.server.answer(u"/openapi/getdata.aspx"_s, [&](const TestHttpServer::Request &request) {
        const QString id = BodyValue(request.body, "num_iid");
        if (id == u"1002"_s) {
            QFile::rename(f.package(), f.package() + u".moved"_s);
            QDir().mkpath(f.package());
        }
        TestHttpServer::Response response;
        response.body = ItemAnswerFor(id);
        return response;
    });
    f.start();
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(prompt.last().text.startsWith(u"保存失败,错误:"_s), 20000);

    QCOMPARE(ItemLines(ReadWholeFile(f.package() + u".moved"_s)).size(), 1);
    QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s, u"01|"_s}));
    QVERIFY(f.model()->row(1).checked);
    f.window->progressPanel()->_CancelClick();
    QVERIFY(!f.busy());
}

void TestRunFaults::storeLockedByAnotherProgram_data()
{
    QTest::addColumn<int>("lockMs");
    QTest::addColumn<bool>("recovers");
    QTest::newRow("for a moment") << 1500 << true;
    QTest::newRow("longer than the wait") << StoreBusyTimeoutMs + 60000 << false;
}

void TestRunFaults::storeLockedByAnotherProgram()
{
    QFETCH(int, lockMs);
    QFETCH(bool, recovers);

    Fixture f({{u"1001"_s, SkuItem}});
    f.start();
    QProcess locker;
    locker.start(QStringLiteral(ORVANE_STORE_LOCKER),
                 {f.store.db().databaseName(), QString::number(lockMs)});
    QVERIFY(locker.waitForReadyRead(10000));
    QCOMPARE(locker.readLine().trimmed(), QByteArray("locked"));

    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    if (recovers)
        prompt.answerNext(Prompt::Answer::No);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 30000);
    if (!recovers)
        locker.kill();
    // It may have ended, and been seen to, while the run was waited for.
    QVERIFY(locker.state() == QProcess::NotRunning || locker.waitForFinished(30000));
    QCOMPARE(locker.exitStatus(), recovers ? QProcess::NormalExit : QProcess::CrashExit);

    QCOMPARE(LinesOf(ReadWholeFile(f.package())), 1);
    if (recovers) {
        QCOMPARE(f.storedDownloads(), QStringList({u"10|完成-"_s}));
    } else {
        QCOMPARE(prompt.last().caption, u"错误"_s);
        QVERIFY2(prompt.last().text.contains(u"locked"_s), qPrintable(prompt.last().text));
        QCOMPARE(f.storedDownloads(), QStringList({u"01|"_s}));
        QVERIFY(f.model()->row(0).checked);
    }
}

void TestRunFaults::readOnlyStore()
{
    Fixture f({{u"1001"_s, SkuItem}});
    QSqlDatabase readOnly = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"readonly"_s);
    {
        readOnly.setDatabaseName(f.store.db().databaseName());
        readOnly.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        QVERIFY(readOnly.open());
        f.setup.db = readOnly;
        RecordingPrompt prompt;
        f.start();
        prompt.answerNext(Prompt::Answer::Yes);
        f.clickStart();
        QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 20000);

        QCOMPARE(prompt.last().caption, u"错误"_s);
        QVERIFY2(prompt.last().text.contains(u"readonly"_s), qPrintable(prompt.last().text));
        QCOMPARE(LinesOf(ReadWholeFile(f.package())), 1);
        QCOMPARE(f.storedDownloads(), QStringList({u"01|"_s}));
        QVERIFY(f.model()->row(0).checked);
        f.window.reset();
        f.setup.db = f.store.db();
        readOnly.close();
    }
    readOnly = {};
    QSqlDatabase::removeDatabase(u"readonly"_s);
}

void TestRunFaults::killedInTheMiddleOfARun()
{
    QList<QPair<QString, QString>> items;
    for (int i = 0; i < 20; ++i)
        items.append({QString::number(5000 + i), SkuItem});
    Fixture f(items);
    f.server.answer(u"/openapi/getdata.aspx"_s, [&](const TestHttpServer::Request &request) {
        TestHttpServer::Response response;
        response.body = ItemAnswerFor(BodyValue(request.body, "num_iid"));
        response.delayMs = 100;
        return response;
    });

    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    driver.setProcessEnvironment(environment);
    driver.start(QStringLiteral(ORVANE_RUN_DRIVER),
                 {f.store.programFolder(), f.server.hostAndPort(), f.package()});
    QVERIFY(driver.waitForStarted());
    const auto downloaded = [&] {
        return f.storedDownloads().count(u"10|完成-"_s);
    };
    QTRY_VERIFY_WITH_TIMEOUT(downloaded() >= 5, 30000);
    ::kill(pid_t(driver.processId()), SIGKILL);
    QVERIFY(driver.waitForFinished());
    QVERIFY(downloaded() < 20);

    // Only whole lines, and every row marked downloaded has its line.
    const int idColumn = int(PackageColumns(PackageFormat::V55).indexOf(PackageColumn::NumId));
    const auto ids = [&] {
        QStringList found;
        for (const QStringList &line : ItemLines(ReadWholeFile(f.package()))) {
            if (line.size() != PackageColumns(PackageFormat::V55).size())
                return QStringList{u"a cut line"_s};
            found.append(line.at(idColumn).chopped(1).mid(1)); // between its quotes
        }
        return found;
    };
    const QStringList written = ids();
    QVERIFY(!written.contains(u"a cut line"_s));
    const QStringList marked = f.store.column(u"select num_iid from TB_URL where IsDownload=1"_s);
    for (const QString &id : marked)
        QVERIFY2(written.contains(id), qPrintable(id));

    // A kill inside a write leaves half a line behind the journal the write began with (the
    // window for it is too short to hit by chance here): the next line must not be added
    // behind it. A journal the kill above left stays as it is.
    if (!QFile::exists(PackageJournalPath(f.package())))
        QCOMPARE(RecordPackageSize(f.package()), QString());
    {
        QFile package(f.package());
        QVERIFY(package.open(QIODevice::Append));
        package.write(QByteArray("\r\0\n\0\"\0h\0a\0l\0f\0\t\0", 16));
    }

    // Started again, the run goes on with the rows still checked.
    f.start();
    for (int row = 0; row < f.model()->rowCount(); ++row)
        QCOMPARE(f.model()->row(row).checked, !marked.contains(f.model()->row(row).numIid));
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    prompt.answerNext(Prompt::Answer::Yes); // append
    prompt.answerNext(Prompt::Answer::No);
    AnswerFileExists(u"Button1"_s);
    f.clickStart();
    QTRY_VERIFY_WITH_TIMEOUT(!f.busy(), 60000);
    QCOMPARE(downloaded(), 20);
    const QStringList all = ids();
    for (const auto &[id, answer] : items)
        QVERIFY2(all.count(id) == 1 || (all.count(id) == 2 && !marked.contains(id)),
                 qPrintable(id));
}

void TestRunFaults::closedDuringASlowPicture()
{
    Fixture f({{u"40987654321"_s, PictureItem}});
    // The driver runs without the test's proxy: its pictures are on the test server itself.
    const QByteArray here = "http://" + f.server.hostAndPort().toLatin1();
    f.server.answer(u"/openapi/getdata.aspx"_s, [&](const TestHttpServer::Request &) {
        TestHttpServer::Response response;
        response.contentType = "text/xml;charset=utf-8";
        response.body = FixtureAnswer(PictureItem)
                            .replace("https://img.example", here)
                            .replace("http://img.example", here);
        return response;
    });
    // A byte every half second: each picture's own time-outs would let it run for 44 s.
    TestHttpServer::Response slow;
    slow.body = QByteArray(150, 's');
    slow.chunkSize = 1;
    slow.chunkDelayMs = 500;
    const QStringList slowPictures{u"/bao/uploaded/i1/p1.jpg"_s, u"/bao/uploaded/i2/p2.jpg"_s,
                                   u"/bao/uploaded/i3/q.jpg"_s};
    for (const QString &path : slowPictures)
        f.server.serve(path, slow);

    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    driver.setProcessEnvironment(environment);
    driver.start(QStringLiteral(ORVANE_RUN_DRIVER),
                 {f.store.programFolder(), f.server.hostAndPort(), f.package()});
    QVERIFY(driver.waitForStarted());
    const QDir pictures(f.packageFolder + u"/pkg"_s);
    const auto files = [&] {
        return pictures.entryList(QDir::Files | QDir::Hidden);
    };
    // The row's three pictures are under way side by side, each growing in its part file.
    QTRY_VERIFY_WITH_TIMEOUT(files().size() == 3, 30000);
    const QStringList underWay = files();
    for (const QString &path : slowPictures) {
        const QString name = PictureFileName(QString::fromLatin1(here) + path);
        QVERIFY2(std::any_of(underWay.cbegin(), underWay.cend(),
                             [&](const QString &file) { return file.startsWith(name); }),
                 qPrintable(path));
    }

    driver.write("close\n");
    QTRY_VERIFY_WITH_TIMEOUT(driver.state() == QProcess::NotRunning, 10000);
    QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(driver.exitCode(), 0);
    QCOMPARE(files(), QStringList());
}

QTEST_MAIN(TestRunFaults)
#include "tst_runfaults.moc"
