#include "recordingprompt.h"
#include "support/fileversion.h"
#include "testhttpserver.h"
#include "updater/tfrmupdate.h"
#include "updater/updatesteps.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

struct KeyPair
{
    QString publicKey; // base64
    QByteArray secretKey;
};

KeyPair makeKeyPair()
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    return {QString::fromLatin1(
                QByteArray(reinterpret_cast<char *>(publicKey), sizeof publicKey).toBase64()),
            QByteArray(reinterpret_cast<char *>(secretKey), sizeof secretKey)};
}

QByteArray signatureOf(const QByteArray &data, const KeyPair &keys)
{
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(
        signature, nullptr, reinterpret_cast<const unsigned char *>(data.constData()),
        quint64(data.size()), reinterpret_cast<const unsigned char *>(keys.secretKey.constData()));
    return QByteArray(reinterpret_cast<char *>(signature), sizeof signature);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A program that leaves a mark when it runs, padded to `size` bytes, carrying `version`.
QByteArray programText(const QString &mark, const QByteArray &version, qsizetype size)
{
    QByteArray text = "#!/bin/sh\ntouch '" + QFile::encodeName(mark) + "'\nexit 0\n# " +
                      VersionRecordMarker + version + ";\n#";
    text.append(QByteArray(qMax<qsizetype>(size - text.size(), 0), 'x'));
    return text;
}

const QString UpToDateText =
    u"您的计算机的\"岚鹊宝贝助手\"软件及组件都是最新的，没有可升级文件．"_s;
const QString OfferText = u"在线升级完成，是否现在运行\"岚鹊宝贝助手\"?"_s;

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void isNewerVersion_data();
    void isNewerVersion();
    void sizeText_data();
    void sizeText();
    void verifySignature();
    void signToolSignsABuild();
    void lockedTargetStaysWhole();

    void pass_data();
    void pass();
    void closingDuringThePassMakesNoOffer();
    void offerStartsTheNewProgram();

private:
    struct Site
    {
        QTemporaryDir dir;
        TestHttpServer server;
        KeyPair keys = makeKeyPair();
        UpdaterSetup setup;
        QByteArray installed;
        QByteArray newProgram;
    };
    void prepare(Site &site, const QByteArray &serverVersion, qsizetype newSize = 123456);
};

void TestUpdater::isNewerVersion_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("newer");

    QTest::newRow("newer build") << u"2.4.1.2"_s << u"2.4.1.3"_s << true;
    QTest::newRow("equal") << u"2.4.1.2"_s << u"2.4.1.2"_s << false;
    QTest::newRow("older") << u"2.4.1.2"_s << u"2.4.0.9"_s << false;
    QTest::newRow("2.10 after 2.9") << u"2.9.0.0"_s << u"2.10.0.0"_s << true;
    QTest::newRow("2.9 before 2.10") << u"2.10.0.0"_s << u"2.9.0.0"_s << false;
    QTest::newRow("line break after the version") << u"2.4.1.2"_s << u"2.4.1.3\r\n"_s << true;
    QTest::newRow("no installed version") << u"0"_s << u"1.0.0.0"_s << true;
    QTest::newRow("empty answer") << u"0"_s << QString() << false;
    QTest::newRow("error page") << u"0"_s << u"<html>500 Internal Error</html>"_s << false;
    QTest::newRow("version among text") << u"0"_s << u"v2.4.1.3 beta"_s << false;
}

void TestUpdater::isNewerVersion()
{
    QFETCH(QString, installed);
    QFETCH(QString, server);
    QFETCH(bool, newer);
    QCOMPARE(IsNewerVersion(installed, server), newer);
}

void TestUpdater::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("KB") << qint64(123456) << u"(120.56KB)"_s;
    QTest::newRow("one MB") << qint64(1048576) << u"(1.00MB)"_s;
    QTest::newRow("one byte less") << qint64(1048575) << u"(1024.00KB)"_s;
    QTest::newRow("large") << qint64(123456789) << u"(117.74MB)"_s;
    QTest::newRow("zero") << qint64(0) << u"(0.00KB)"_s;
}

void TestUpdater::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(UpdateSizeText(bytes), text);
}

void TestUpdater::verifySignature()
{
    const KeyPair keys = makeKeyPair();
    const QByteArray data = "new build";
    const QByteArray signature = signatureOf(data, keys);

    QCOMPARE(VerifyBuildSignature(data, signature, keys.publicKey), QString());
    QCOMPARE(VerifyBuildSignature(data, signature.toBase64() + "\r\n", keys.publicKey), QString());
    QVERIFY(!VerifyBuildSignature(data + "x", signature, keys.publicKey).isEmpty());
    QVERIFY(!VerifyBuildSignature(data, QByteArray(), keys.publicKey).isEmpty());
    QVERIFY(!VerifyBuildSignature(data, signature, QString()).isEmpty());
    QVERIFY(!VerifyBuildSignature(data, signature, makeKeyPair().publicKey).isEmpty());
}

void TestUpdater::signToolSignsABuild()
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(u"maker.key"_s);
    QProcess keygen;
    keygen.start(QStringLiteral(ORVANE_SIGN_TOOL), {u"keygen"_s, secret});
    QVERIFY(keygen.waitForFinished());
    QCOMPARE(keygen.exitCode(), 0);
    const QString publicKey = QString::fromLatin1(keygen.readAllStandardOutput()).trimmed();
    QCOMPARE(QFile::permissions(secret) & (QFile::ReadGroup | QFile::ReadOther), 0);

    const QString build = dir.filePath(u"Orvane"_s);
    writeFile(build, "the build");
    QProcess sign;
    sign.start(QStringLiteral(ORVANE_SIGN_TOOL), {u"sign"_s, secret, build});
    QVERIFY(sign.waitForFinished());
    QCOMPARE(sign.exitCode(), 0);
    QCOMPARE(VerifyBuildSignature("the build", readAll(build + u".sig"_s), publicKey), QString());
}

void TestUpdater::lockedTargetStaysWhole()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"Orvane"_s);
    const QString fresh = dir.filePath(u"Orvane.tmp~"_s);
    writeFile(target, "old");
    writeFile(fresh, "new");

    int attempts = 0;
    const RenameFunction locked = [&](const QString &from, const QString &to) {
        if (from == target) {
            ++attempts;
            return false;
        }
        return QFile::rename(from, to);
    };
    QVERIFY(!ReplaceProgramFile(fresh, target, 300, locked).isEmpty());
    QVERIFY(attempts > 1); // it waited for the lock to go
    QCOMPARE(readAll(target), QByteArray("old"));

    // A lock that goes away within the wait.
    int tries = 0;
    const RenameFunction released = [&](const QString &from, const QString &to) {
        if (from == target && ++tries < 3)
            return false;
        return QFile::rename(from, to);
    };
    QCOMPARE(ReplaceProgramFile(fresh, target, 5000, released), QString());
    QCOMPARE(readAll(target), QByteArray("new"));
    QVERIFY(!QFile::exists(fresh));
    QVERIFY(!QFile::exists(target + u".old~"_s));
}

void TestUpdater::prepare(Site &site, const QByteArray &serverVersion, qsizetype newSize)
{
    QVERIFY(site.server.start());
    site.setup.programFolder = site.dir.path() + u'/';
    site.setup.makerSite = site.server.hostAndPort();
    site.setup.publicKey = site.keys.publicKey;
    site.setup.replaceWaitMs = 300;

    site.installed = programText(site.dir.filePath(u"old-ran"_s), "2.9.0.0", 100);
    writeFile(site.setup.targetFile(), site.installed);
    site.newProgram = programText(site.dir.filePath(u"new-ran"_s), "2.10.0.0", newSize);

    site.server.serve(u"/Orvane/versioninfo.asp"_s, serverVersion, "text/plain");
    site.server.serve(u"/Orvane/Orvane.exe"_s, site.newProgram, "application/octet-stream");
    site.server.serve(u"/Orvane/Orvane.exe.sig"_s,
                      signatureOf(site.newProgram, site.keys).toBase64(), "text/plain");
}

void TestUpdater::pass_data()
{
    QTest::addColumn<QByteArray>("serverVersion");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("status"); // empty: the up-to-date ending

    QTest::newRow("newer") << QByteArray("2.10.0.0") << QString() << u"完成"_s;
    QTest::newRow("newer with line break") << QByteArray("2.10.0.0\r\n") << QString() << u"完成"_s;
    QTest::newRow("bad signature")
        << QByteArray("2.10.0.0") << u"bad signature"_s << u"失败-签名校验未通过."_s;
    QTest::newRow("missing signature")
        << QByteArray("2.10.0.0") << u"no signature"_s << u"失败-签名校验未通过."_s;
    QTest::newRow("no public key")
        << QByteArray("2.10.0.0") << u"no key"_s << u"失败-签名校验未通过."_s;
    QTest::newRow("download fails")
        << QByteArray("2.10.0.0") << u"no file"_s << u"失败-HTTP 网络出错或源文件不存在."_s;
    QTest::newRow("target stays locked")
        << QByteArray("2.10.0.0") << u"locked"_s << u"失败-无法替换主程序."_s;
    QTest::newRow("equal") << QByteArray("2.9.0.0") << QString() << QString();
    QTest::newRow("older") << QByteArray("2.8.9.9") << QString() << QString();
    QTest::newRow("garbage") << QByteArray("<html>oops</html>") << QString() << QString();
    QTest::newRow("empty") << QByteArray() << QString() << QString();
    QTest::newRow("server unreachable") << QByteArray("2.10.0.0") << u"no version"_s << QString();
}

void TestUpdater::pass()
{
    QFETCH(QByteArray, serverVersion);
    QFETCH(QString, fault);
    QFETCH(QString, status);

    Site site;
    prepare(site, serverVersion);
    if (fault == u"bad signature")
        site.server.serve(u"/Orvane/Orvane.exe.sig"_s,
                          signatureOf("something else", site.keys).toBase64());
    if (fault == u"no signature") {
        TestHttpServer::Response missing;
        missing.status = 404;
        site.server.serve(u"/Orvane/Orvane.exe.sig"_s, missing);
    }
    if (fault == u"no key")
        site.setup.publicKey.clear();
    if (fault == u"no file") {
        TestHttpServer::Response headOnly;
        headOnly.body = site.newProgram;
        TestHttpServer::Response missing;
        missing.status = 404;
        site.server.serve(u"/Orvane/Orvane.exe"_s, missing);
        site.server.serve(u"/Orvane/Orvane.exe"_s, headOnly, "HEAD");
    }
    if (fault == u"locked")
        site.setup.rename = [&](const QString &from, const QString &to) {
            return from != site.setup.targetFile() && QFile::rename(from, to);
        };
    if (fault == u"no version") {
        TestHttpServer::Response down;
        down.status = 503;
        site.server.serve(u"/Orvane/versioninfo.asp"_s, down);
    }

    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::No); // do not start the program
    TfrmUpdate window(site.setup);
    QSignalSpy finished(&window, &TfrmUpdate::finished);
    window.show();
    auto *cancel = window.findChild<QPushButton *>(u"_Cancel"_s);
    auto *title = window.findChild<QLabel *>(u"_Title"_s);
    auto *message = window.findChild<QLabel *>(u"_MsgCaption"_s);
    auto *grid = window.findChild<QTableWidget *>(u"_StringGrid"_s);
    QVERIFY(cancel && title && message && grid);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), u"下载内容"_s);

    QTRY_VERIFY_WITH_TIMEOUT(cancel->text() == u"完成"_s && !window.isPassRunning(), 20000);

    if (status.isEmpty()) {
        // Up to date: the message, then the window closes itself and offers the program.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(title->text(), u"感谢使用岚鹊宝贝助手-在线升级．"_s);
        QCOMPARE(prompt.shown().size(), 2);
        QCOMPARE(prompt.shown().at(0).caption, u"在线升级"_s);
        QCOMPARE(prompt.shown().at(0).text, UpToDateText);
        QCOMPARE(prompt.shown().at(0).icon, Prompt::Icon::Information);
        QCOMPARE(prompt.shown().at(1).text, OfferText);
        QCOMPARE(prompt.shown().at(1).icon, Prompt::Icon::Question);
        QCOMPARE(readAll(site.setup.targetFile()), site.installed);
        return;
    }

    QCOMPARE(grid->item(0, 1)->text(), status);
    QCOMPARE(grid->item(0, 0)->text(),
             u"岚鹊宝贝助手 "_s + QString::fromLatin1(serverVersion) + u" 文件大小:(120.56KB)"_s);
    QCOMPARE(title->text(), u"执行在线升级完毕."_s);
    QCOMPARE(message->text(), u"执行在线升级完毕."_s);
    QVERIFY(prompt.shown().isEmpty());
    QCOMPARE(finished.size(), 0); // the window stays open

    const bool replaced = status == u"完成"_s;
    QCOMPARE(readAll(site.setup.targetFile()), replaced ? site.newProgram : site.installed);
    QVERIFY(!QFile::exists(site.setup.temporaryFile()));
    if (replaced)
        QVERIFY(QFile::permissions(site.setup.targetFile()) & QFile::ExeOwner);

    window.close();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.last().text, OfferText);
    QCOMPARE(prompt.last().caption, u"在线升级"_s);
}

void TestUpdater::closingDuringThePassMakesNoOffer()
{
    Site site;
    prepare(site, "2.10.0.0");
    TestHttpServer::Response slow;
    slow.body = site.newProgram;
    slow.delayMs = 1500;
    site.server.serve(u"/Orvane/Orvane.exe"_s, slow, "GET");

    RecordingPrompt prompt;
    TfrmUpdate window(site.setup);
    QSignalSpy finished(&window, &TfrmUpdate::finished);
    bool closedWhileRunning = false;
    // The pass runs inside the event loop of the test's wait, so the close comes from a timer.
    QTimer::singleShot(1000, &window, [&] {
        closedWhileRunning = window.isPassRunning();
        window.close();
        QCOMPARE(finished.size(), 0); // the pass goes on
    });
    window.show();

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QVERIFY(closedWhileRunning);
    QCOMPARE(readAll(site.setup.targetFile()), site.newProgram);
    QVERIFY(prompt.shown().isEmpty());
}

void TestUpdater::offerStartsTheNewProgram()
{
    Site site;
    prepare(site, "2.10.0.0", 4000);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    TfrmUpdate window(site.setup);
    window.show();
    auto *cancel = window.findChild<QPushButton *>(u"_Cancel"_s);
    QTRY_VERIFY_WITH_TIMEOUT(cancel->text() == u"完成"_s && !window.isPassRunning(), 20000);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(site.dir.filePath(u"new-ran"_s)));
    QVERIFY(!QFile::exists(site.dir.filePath(u"old-ran"_s)));
}

QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
