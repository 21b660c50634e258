#include "closedport.h"
#include "hookedprompt.h"
#include "readonlyfolder.h"
#include "readwholefile.h"
#include "recordingprompt.h"
#include "support/fileversion.h"
#include "support/programfolder.h"
#include "testhttpserver.h"
#include "updater/tfrmupdate.h"
#include "updater/updatesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sodium.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_WIN
const QByteArray PlatformMagic = "MZ";
const QByteArray ForeignMagic = "\x7f"
                                "ELF";
const QString ProgramName = u"Orvane.exe"_s;
#else
const QByteArray PlatformMagic = "\x7f"
                                 "ELF";
const QByteArray ForeignMagic = "MZ";
const QString ProgramName = u"Orvane"_s;
#endif
const QString ProgramPath = u"/Orvane/"_s + ProgramName;
const QString VersionPath = u"/Orvane/versioninfo.asp"_s;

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

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray versionRecord(const QByteArray &version)
{
    return QByteArray(VersionRecordMarker) + version + ';';
}

// A program file that starts with `magic` and carries `version` (none when empty), padded to
// `size` bytes.
QByteArray programImage(const QByteArray &version, qsizetype size = 123456,
                        const QByteArray &magic = PlatformMagic)
{
    QByteArray image = magic + '\n';
    if (!version.isEmpty())
        image += versionRecord(version) + '\n';
    image.append(QByteArray(qMax<qsizetype>(size - image.size(), 0), 'x'));
    return image;
}

// A runnable program of this platform that leaves "ran-VERSION" in its working folder.
QByteArray markProgram(const QByteArray &version)
{
    const QByteArray image = ReadWholeFile(QStringLiteral(ORVANE_MARK_PROGRAM));
    return image.isEmpty() ? QByteArray() : image + versionRecord(version);
}

// An answer that never ends: one byte at a time, for ever.
TestHttpServer::Response trickle()
{
    TestHttpServer::Response response;
    response.body = "x";
    response.chunkSize = 1;
    response.chunkDelayMs = 1000;
    response.endless = true;
    return response;
}

TestHttpServer::Response endless(const QByteArray &body)
{
    TestHttpServer::Response response;
    response.body = body;
    response.endless = true;
    return response;
}

// Closes `window` as soon as `condition` holds, with a click on `button` when one is given.
void closeWhen(QWidget *window, const std::function<bool()> &condition,
               QPushButton *button = nullptr)
{
    auto *poll = new QTimer(window);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, condition, button] {
        if (condition()) {
            poll->stop();
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                window->close();
        }
    });
    poll->start();
}

const QString UpToDateText =
    u"您的计算机的\"岚鹊宝贝助手\"软件及组件都是最新的，没有可升级文件．"_s;
const QString OfferText = u"在线升级完成，是否现在运行\"岚鹊宝贝助手\"?"_s;
const QString DownloadFailedText = u"失败-HTTP 网络出错或源文件不存在."_s;
const QString SignatureFailedText = u"失败-签名校验未通过."_s;
const QString VersionFailedText = u"失败-版本校验未通过."_s;
// The closing words when the maker's site gave no version.
const QString CannotConnectText = u"无法连接升级服务器,请稍后再试."_s;

constexpr QFileDevice::Permissions PermissionBits =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
    QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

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
    void signToolKeepsAnExistingKey_data();
    void signToolKeepsAnExistingKey();
    void checkDownloadedBuild_data();
    void checkDownloadedBuild();
    void stageProgramFile();
    void replaceProgramFile();

    void windowIsCentredOnTheScreen();
    void pass_data();
    void pass();
    void progressBarIsNotFullDuringTheVersionRequest();
    void closingDuringThePassStopsIt_data();
    void closingDuringThePassStopsIt();
    void closingDuringTheUpToDateEndingStillOffers();
    void offerStartsTheNewProgram();
    void installedCopyIsLeftToThePackageManager_data();
    void installedCopyIsLeftToThePackageManager();

private:
    struct Site
    {
        QTemporaryDir dir;
        QTemporaryDir outside; // a folder the updater has no business writing to
        TestHttpServer server;
        KeyPair keys = makeKeyPair();
        UpdaterSetup setup;
        QByteArray installed;
        QByteArray newProgram;
    };
    void prepare(Site &site, const QByteArray &serverVersion);
    static void serveBuild(Site &site, const QByteArray &build);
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
    QCOMPARE(VerifyBuildSignature("the build", ReadWholeFile(build + u".sig"_s), publicKey),
             QString());
}

void TestUpdater::signToolKeepsAnExistingKey_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("written");

    QTest::newRow("new key file") << false << false << true;
    QTest::newRow("existing key kept") << true << false << false;
    QTest::newRow("existing key replaced when forced") << true << true << true;
}

void TestUpdater::signToolKeepsAnExistingKey()
{
    QFETCH(bool, existing);
    QFETCH(bool, force);
    QFETCH(bool, written);

    QTemporaryDir dir;
    const QString secret = dir.filePath(u"maker.key"_s);
    const QByteArray oldKey = "the maker's only key\n";
    if (existing) {
        writeFile(secret, oldKey);
        QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther));
    }
    QStringList arguments{u"keygen"_s};
    if (force)
        arguments << u"--force"_s;
    arguments << secret;

    QProcess keygen;
    keygen.start(QStringLiteral(ORVANE_SIGN_TOOL), arguments);
    QVERIFY(keygen.waitForFinished());
    const QString publicKey = QString::fromLatin1(keygen.readAllStandardOutput()).trimmed();
    const QString errors = QString::fromLocal8Bit(keygen.readAllStandardError());
    if (!written) {
        QVERIFY(keygen.exitCode() != 0);
        QVERIFY2(errors.contains(secret), qPrintable(errors));
        QVERIFY(publicKey.isEmpty());
        QCOMPARE(ReadWholeFile(secret), oldKey);
        return;
    }
    QCOMPARE(keygen.exitCode(), 0);
    QVERIFY(ReadWholeFile(secret) != oldKey);
    QCOMPARE(QFile::permissions(secret) & PermissionBits, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(folderEntries(dir.path()), QStringList{u"maker.key"_s});

    // The printed public key belongs to the stored secret key.
    const QString build = dir.filePath(u"build"_s);
    writeFile(build, "the build");
    QProcess sign;
    sign.start(QStringLiteral(ORVANE_SIGN_TOOL), {u"sign"_s, secret, build});
    QVERIFY(sign.waitForFinished());
    QCOMPARE(sign.exitCode(), 0);
    QCOMPARE(VerifyBuildSignature("the build", ReadWholeFile(build + u".sig"_s), publicKey),
             QString());
}

void TestUpdater::checkDownloadedBuild_data()
{
    QTest::addColumn<QByteArray>("build");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("the offered newer build")
        << programImage("2.10.0.0") << u"2.10.0.0"_s << u"2.9.0.0"_s << true;
    QTest::newRow("offer with a line break")
        << programImage("2.10.0.0") << u"2.10.0.0\r\n"_s << u"2.9.0.0"_s << true;
    // Versions compare as numbers, a missing number counting as 0.
    QTest::newRow("offer of two numbers")
        << programImage("2.10.0.0") << u"2.10"_s << u"2.9.0.0"_s << true;
    QTest::newRow("nothing installed") << programImage("1.0.0.0") << u"1.0.0.0"_s << u"0"_s << true;
    QTest::newRow("older than offered")
        << programImage("2.9.5.0") << u"2.10.0.0"_s << u"2.9.0.0"_s << false;
    QTest::newRow("newer than offered")
        << programImage("2.11.0.0") << u"2.10.0.0"_s << u"2.9.0.0"_s << false;
    QTest::newRow("as old as installed")
        << programImage("2.9.0.0") << u"2.9.0.0"_s << u"2.9.0.0"_s << false;
    QTest::newRow("older than installed")
        << programImage("2.8.0.0") << u"2.8.0.0"_s << u"2.9.0.0"_s << false;
    QTest::newRow("no version record")
        << programImage({}) << u"2.10.0.0"_s << u"2.9.0.0"_s << false;
    QTest::newRow("no version record, offer 0") << programImage({}) << u"0"_s << u"0"_s << false;
    QTest::newRow("program of another platform")
        << programImage("2.10.0.0", 1000, ForeignMagic) << u"2.10.0.0"_s << u"2.9.0.0"_s << false;
    QTest::newRow("script") << programImage("2.10.0.0", 1000, "#!/bin/sh\n") << u"2.10.0.0"_s
                            << u"2.9.0.0"_s << false;
    QTest::newRow("empty file") << QByteArray() << u"2.10.0.0"_s << u"2.9.0.0"_s << false;
}

void TestUpdater::checkDownloadedBuild()
{
    QFETCH(QByteArray, build);
    QFETCH(QString, offered);
    QFETCH(QString, installed);
    QFETCH(bool, accepted);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"build"_s);
    writeFile(file, build);
    const QString error = CheckDownloadedBuild(file, offered, installed);
    QVERIFY2(error.isEmpty() == accepted, qPrintable(error));
}

void TestUpdater::stageProgramFile()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"Orvane"_s);
    writeFile(target, "old");
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

    QString error;
    auto staged = StageProgramFile(target, "new", permissions, &error);
    QVERIFY2(staged, qPrintable(error));
    QCOMPARE(QFileInfo(staged->fileName()).absolutePath(), QFileInfo(target).absolutePath());
    QCOMPARE(ReadWholeFile(staged->fileName()), QByteArray("new"));
    QCOMPARE(QFile::permissions(staged->fileName()) & PermissionBits, permissions);
    QCOMPARE(ReadWholeFile(target), QByteArray("old"));

    // Not put in place: it goes with its object.
    staged.reset();
    QCOMPARE(folderEntries(dir.path()), QStringList{u"Orvane"_s});

    // A folder that is not there.
    QVERIFY(!StageProgramFile(dir.filePath(u"missing/Orvane"_s), "new", permissions, &error));
    QVERIFY(!error.isEmpty());
}

void TestUpdater::replaceProgramFile()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"Orvane"_s);
    writeFile(target, "old");
    QString error;
    const auto stage = [&] {
        return StageProgramFile(target, "new", QFile::ReadOwner | QFile::WriteOwner, &error);
    };

    // The target is held: the attempt fails, the old file stays byte for byte and the staged
    // file goes with its object.
    int attempts = 0;
    const RenameFunction held = [&](const QString &, const QString &) {
        ++attempts;
        return false;
    };
    auto staged = stage();
    QVERIFY(staged);
    QVERIFY(!PutProgramInPlace(*staged, target, held));
    QCOMPARE(attempts, 1);
    // A second attempt on the same staged file, as the window makes on its timer.
    QVERIFY(!PutProgramInPlace(*staged, target, held));
    QCOMPARE(attempts, 2);
    QVERIFY(QFile::exists(staged->fileName()));
    staged.reset();
    QCOMPARE(ReadWholeFile(target), QByteArray("old"));
    QCOMPARE(folderEntries(dir.path()), QStringList{u"Orvane"_s});

    // Free again: the replacing rename goes through, and the file stays under its new name.
    staged = stage();
    QVERIFY(!PutProgramInPlace(*staged, target, held));
    QVERIFY(PutProgramInPlace(*staged, target, RenameOver));
    staged.reset();
    QCOMPARE(ReadWholeFile(target), QByteArray("new"));
    QCOMPARE(folderEntries(dir.path()), QStringList{u"Orvane"_s});

    // The file system's own rename, over the file in one step.
    writeFile(target, "old");
    staged = stage();
    QVERIFY(PutProgramInPlace(*staged, target));
    staged.reset();
    QCOMPARE(ReadWholeFile(target), QByteArray("new"));
    QCOMPARE(folderEntries(dir.path()), QStringList{u"Orvane"_s});
}

void TestUpdater::prepare(Site &site, const QByteArray &serverVersion)
{
    QVERIFY(site.server.start());
    QVERIFY(site.dir.isValid() && site.outside.isValid());
    site.setup.programFolder = site.dir.path() + u'/';
    site.setup.makerSite = site.server.hostAndPort();
    site.setup.publicKey = site.keys.publicKey;
    site.setup.replaceWaitMs = 300;

    site.installed = programImage("2.9.0.0", 100);
    writeFile(site.setup.targetFile(), site.installed);
    QVERIFY(QFile::setPermissions(site.setup.targetFile(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    site.server.serve(VersionPath, serverVersion, "text/plain");
    serveBuild(site, programImage("2.10.0.0"));
}

// Serves `build`, signed with the maker's key, as the new program.
void TestUpdater::serveBuild(Site &site, const QByteArray &build)
{
    site.newProgram = build;
    site.server.serve(ProgramPath, build, "application/octet-stream");
    site.server.serve(ProgramPath + u".sig"_s, signatureOf(build, site.keys).toBase64(),
                      "text/plain");
}

void TestUpdater::windowIsCentredOnTheScreen()
{
    Site site;
    prepare(site, "2.9.0.0");
    RecordingPrompt prompt;
    TfrmUpdate window(site.setup);
    window.show();
    const QPoint screenCentre = window.screen()->availableGeometry().center();
    const QPoint windowCentre = window.frameGeometry().center();
    QVERIFY2((windowCentre - screenCentre).manhattanLength() <= 2,
             qPrintable(u"window centre %1,%2, screen centre %3,%4"_s.arg(windowCentre.x())
                            .arg(windowCentre.y())
                            .arg(screenCentre.x())
                            .arg(screenCentre.y())));
}

void TestUpdater::pass_data()
{
    QTest::addColumn<QByteArray>("serverVersion");
    QTest::addColumn<QString>("fault");
    // Empty: the up-to-date ending; CannotConnectText: the same ending with that message.
    QTest::addColumn<QString>("status");

    QTest::newRow("newer") << QByteArray("2.10.0.0") << QString() << u"完成"_s;
    QTest::newRow("newer with line break") << QByteArray("2.10.0.0\r\n") << QString() << u"完成"_s;
    QTest::newRow("link planted at the old temporary name")
        << QByteArray("2.10.0.0") << u"planted link"_s << u"完成"_s;
    QTest::newRow("bad signature")
        << QByteArray("2.10.0.0") << u"bad signature"_s << SignatureFailedText;
    QTest::newRow("missing signature")
        << QByteArray("2.10.0.0") << u"no signature"_s << SignatureFailedText;
    QTest::newRow("endless signature")
        << QByteArray("2.10.0.0") << u"endless signature"_s << SignatureFailedText;
    QTest::newRow("no public key") << QByteArray("2.10.0.0") << u"no key"_s << SignatureFailedText;
    QTest::newRow("signed older build")
        << QByteArray("2.10.0.0") << u"older build"_s << VersionFailedText;
    QTest::newRow("signed build of another version")
        << QByteArray("2.10.0.0") << u"other build"_s << VersionFailedText;
    QTest::newRow("signed build without a version")
        << QByteArray("2.10.0.0") << u"unversioned build"_s << VersionFailedText;
    QTest::newRow("signed program of another platform")
        << QByteArray("2.10.0.0") << u"foreign build"_s << VersionFailedText;
    QTest::newRow("signed script") << QByteArray("2.10.0.0") << u"script"_s << VersionFailedText;
    QTest::newRow("download fails") << QByteArray("2.10.0.0") << u"no file"_s << DownloadFailedText;
    QTest::newRow("endless download")
        << QByteArray("2.10.0.0") << u"endless file"_s << DownloadFailedText;
    QTest::newRow("stalled download")
        << QByteArray("2.10.0.0") << u"stalled file"_s << DownloadFailedText;
    QTest::newRow("target stays locked")
        << QByteArray("2.10.0.0") << u"locked"_s << u"失败-无法替换主程序."_s;
    // The main program lets go of its file a moment after the download.
    QTest::newRow("target held for a moment") << QByteArray("2.10.0.0") << u"held"_s << u"完成"_s;
    QTest::newRow("equal") << QByteArray("2.9.0.0") << QString() << QString();
    QTest::newRow("older") << QByteArray("2.8.9.9") << QString() << QString();
    // No version came from the site: that is said, not that the program is up to date.
    QTest::newRow("garbage") << QByteArray("<html>oops</html>") << QString() << CannotConnectText;
    QTest::newRow("empty") << QByteArray() << QString() << CannotConnectText;
    QTest::newRow("server unreachable")
        << QByteArray("2.10.0.0") << u"no version"_s << CannotConnectText;
    QTest::newRow("no server at all")
        << QByteArray("2.10.0.0") << u"no server"_s << CannotConnectText;
    QTest::newRow("endless version answer")
        << QByteArray("2.10.0.0") << u"endless version"_s << CannotConnectText;
    QTest::newRow("stalled version answer")
        << QByteArray("2.10.0.0") << u"stalled version"_s << CannotConnectText;
    QTest::newRow("size request fails")
        << QByteArray("2.10.0.0") << u"no head"_s << CannotConnectText;
}

void TestUpdater::pass()
{
    QFETCH(QByteArray, serverVersion);
    QFETCH(QString, fault);
    QFETCH(QString, status);

    Site site;
    prepare(site, serverVersion);
    const QString plantedLink = site.setup.programFolder + u"Orvane.tmp~"_s;
    const QString outsideFile = site.outside.filePath(u"not-the-updater's"_s);
    if (fault == u"planted link") {
        writeFile(outsideFile, "outside");
        QVERIFY(QFile::link(outsideFile, plantedLink));
    }
    if (fault == u"bad signature")
        site.server.serve(ProgramPath + u".sig"_s,
                          signatureOf("something else", site.keys).toBase64());
    if (fault == u"no signature") {
        TestHttpServer::Response missing;
        missing.status = 404;
        site.server.serve(ProgramPath + u".sig"_s, missing);
    }
    if (fault == u"endless signature")
        site.server.serve(ProgramPath + u".sig"_s,
                          endless(signatureOf(site.newProgram, site.keys).toBase64()));
    if (fault == u"no key")
        site.setup.publicKey.clear();
    if (fault == u"older build")
        serveBuild(site, programImage("2.8.0.0"));
    if (fault == u"other build")
        serveBuild(site, programImage("2.11.0.0"));
    if (fault == u"unversioned build")
        serveBuild(site, programImage({}));
    if (fault == u"foreign build")
        serveBuild(site, programImage("2.10.0.0", 123456, ForeignMagic));
    if (fault == u"script")
        serveBuild(site, programImage("2.10.0.0", 123456, "#!/bin/sh\nexit 0\n#"));
    if (fault.startsWith(u"no file") || fault.endsWith(u" file")) {
        TestHttpServer::Response headOnly;
        headOnly.body = site.newProgram;
        TestHttpServer::Response broken;
        broken.status = 404;
        if (fault == u"endless file") {
            broken = endless(site.newProgram);
            site.setup.maxProgramSize = 256 * 1024;
        }
        if (fault == u"stalled file") {
            broken = trickle();
            site.setup.requestDeadlineMs = 1500;
        }
        site.server.serve(ProgramPath, broken, "GET");
        site.server.serve(ProgramPath, headOnly, "HEAD");
    }
    int renameAttempts = 0;
    if (fault == u"locked")
        site.setup.rename = [&](const QString &, const QString &) {
            ++renameAttempts;
            return false;
        };
    if (fault == u"held")
        site.setup.rename = [&](const QString &from, const QString &to) {
            return ++renameAttempts >= 3 && RenameOver(from, to);
        };
    if (fault == u"no version") {
        TestHttpServer::Response down;
        down.status = 503;
        site.server.serve(VersionPath, down);
    }
    if (fault == u"endless version")
        site.server.serve(VersionPath, endless(serverVersion));
    if (fault == u"stalled version") {
        site.server.serve(VersionPath, trickle());
        site.setup.requestDeadlineMs = 1500;
    }
    if (fault == u"no server")
        site.setup.makerSite = ClosedPortHost();
    if (fault == u"no head") {
        TestHttpServer::Response down;
        down.status = 503;
        site.server.serve(ProgramPath, down, "HEAD");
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

    // Only this platform's build is ever asked for.
    for (const auto &request : site.server.requests())
        QVERIFY2(request.path == VersionPath || request.path.startsWith(ProgramPath),
                 qPrintable(request.path));
    QStringList expectedEntries{ProgramName};
    if (fault == u"planted link") {
        expectedEntries << u"Orvane.tmp~"_s;
        expectedEntries.sort();
        QCOMPARE(ReadWholeFile(outsideFile), QByteArray("outside"));
        QCOMPARE(QFileInfo(plantedLink).symLinkTarget(), QFileInfo(outsideFile).absoluteFilePath());
        QCOMPARE(folderEntries(site.outside.path()),
                 QStringList{QFileInfo(outsideFile).fileName()});
        QVERIFY(!QFileInfo(site.setup.targetFile()).isSymLink());
    }

    if (status.isEmpty() || status == CannotConnectText) {
        // Up to date, or no version to be had: the message, then the window closes itself and
        // offers the program.
        const bool upToDate = status.isEmpty();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(title->text(),
                 upToDate ? u"感谢使用岚鹊宝贝助手-在线升级．"_s : CannotConnectText);
        QCOMPARE(message->text(), upToDate ? UpToDateText : CannotConnectText);
        QCOMPARE(prompt.shown().size(), 2);
        QCOMPARE(prompt.shown().at(0).caption, u"在线升级"_s);
        QCOMPARE(prompt.shown().at(0).text, upToDate ? UpToDateText : CannotConnectText);
        QCOMPARE(prompt.shown().at(0).icon,
                 upToDate ? Prompt::Icon::Information : Prompt::Icon::Warning);
        QCOMPARE(prompt.shown().at(1).text, OfferText);
        QCOMPARE(prompt.shown().at(1).icon, Prompt::Icon::Question);
        QCOMPARE(ReadWholeFile(site.setup.targetFile()), site.installed);
        QCOMPARE(folderEntries(site.dir.path()), expectedEntries);
        return;
    }

    QCOMPARE(grid->item(0, 1)->text(), status);
    QCOMPARE(grid->item(0, 0)->text(),
             u"岚鹊宝贝助手 "_s + QString::fromLatin1(serverVersion) + u" 文件大小:(120.56KB)"_s);
    QCOMPARE(title->text(), u"执行在线升级完毕."_s);
    QCOMPARE(message->text(), u"执行在线升级完毕."_s);
    QVERIFY(prompt.shown().isEmpty());
    QCOMPARE(finished.size(), 0); // the window stays open

    // A held file is tried again on a timer until the wait runs out.
    if (fault == u"locked")
        QVERIFY2(renameAttempts > 1, qPrintable(QString::number(renameAttempts)));
    if (fault == u"held")
        QCOMPARE(renameAttempts, 3);
    const bool replaced = status == u"完成"_s;
    QCOMPARE(ReadWholeFile(site.setup.targetFile()), replaced ? site.newProgram : site.installed);
    QCOMPARE(folderEntries(site.dir.path()), expectedEntries);
    if (replaced) {
        // The installed program's permissions, runnable by whoever may read it.
        QCOMPARE(QFile::permissions(site.setup.targetFile()) & PermissionBits,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::ExeGroup);
    }

    window.close();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.last().text, OfferText);
    QCOMPARE(prompt.last().caption, u"在线升级"_s);
}

void TestUpdater::progressBarIsNotFullDuringTheVersionRequest()
{
    Site site;
    prepare(site, "2.10.0.0");
    site.server.serve(VersionPath, trickle()); // the request never ends
    site.setup.requestDeadlineMs = 1500;
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::No);
    TfrmUpdate window(site.setup);
    auto *bar = window.findChild<QProgressBar *>(u"_ProgressBar"_s);
    QVERIFY(bar);
    bool sawFull = false;
    int looks = 0;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!window.isPassRunning())
            return;
        ++looks;
        if (bar->isVisible() && bar->maximum() > 0 && bar->value() >= bar->maximum())
            sawFull = true;
    });
    poll.start();
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(prompt.shown().size(), 2, 10000);
    QVERIFY(looks > 10);
    QVERIFY(!sawFull);
    QCOMPARE(prompt.shown().at(0).text, CannotConnectText);
}

void TestUpdater::closingDuringThePassStopsIt_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("byButton"); // "取消" pressed rather than the window closed
    QTest::addColumn<TfrmUpdate::PassState>("state");

    using State = TfrmUpdate::PassState;
    QTest::newRow("waiting before the first request") << u"waiting"_s << false << State::Pausing;
    QTest::newRow("version request") << u"version"_s << false << State::FetchingVersion;
    QTest::newRow("download") << u"download"_s << false << State::DownloadingProgram;
    QTest::newRow("waiting for the main program to end")
        << u"replacement"_s << false << State::ReplacingProgram;
    // The button stays usable while a request runs: it is how the pass is stopped.
    QTest::newRow("cancel pressed during the pause") << u"waiting"_s << true << State::Pausing;
    QTest::newRow("cancel pressed during the download")
        << u"download"_s << true << State::DownloadingProgram;
    QTest::newRow("cancel pressed while the main program holds its file")
        << u"replacement"_s << true << State::ReplacingProgram;
}

void TestUpdater::closingDuringThePassStopsIt()
{
    QFETCH(QString, stage);
    QFETCH(bool, byButton);
    QFETCH(TfrmUpdate::PassState, state);

    Site site;
    prepare(site, "2.10.0.0");
    site.setup.replaceWaitMs = 60000;
    bool closed = false;
    int renameAttempts = 0;
    // The main program keeps its file until the window is closed.
    site.setup.rename = [&](const QString &from, const QString &to) {
        ++renameAttempts;
        return closed && RenameOver(from, to);
    };
    if (stage == u"version")
        site.server.serve(VersionPath, trickle());
    if (stage == u"download")
        site.server.serve(ProgramPath, trickle(), "GET");
    const auto requested = [&](const QByteArray &method, const QString &path) {
        for (const auto &request : site.server.requests())
            if (request.method == method && request.path == path)
                return true;
        return false;
    };

    RecordingPrompt prompt;
    TfrmUpdate window(site.setup);
    QSignalSpy finished(&window, &TfrmUpdate::finished);
    connect(&window, &TfrmUpdate::finished, this, [&] { QVERIFY(!window.isPassRunning()); });
    auto *cancel = window.findChild<QPushButton *>(u"_Cancel"_s);
    QVERIFY(cancel);
    TfrmUpdate::PassState stateWhenClosed = TfrmUpdate::PassState::Waiting;
    bool cancelEnabled = false;
    closeWhen(
        &window,
        [&] {
            if (stage == u"waiting")
                closed = window.isPassRunning();
            else if (stage == u"version")
                closed = requested("GET", VersionPath);
            else if (stage == u"download")
                closed = requested("GET", ProgramPath);
            else
                closed = renameAttempts > 0;
            if (closed) {
                stateWhenClosed = window.passState();
                cancelEnabled = cancel->isEnabled();
            }
            return closed;
        },
        byButton ? cancel : nullptr);
    window.show();

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(stateWhenClosed, state);
    QVERIFY(cancelEnabled);
    QVERIFY(!window.isPassRunning());
    QCOMPARE(window.passState(), TfrmUpdate::PassState::Closed);
    QCOMPARE(ReadWholeFile(site.setup.targetFile()), site.installed);
    QCOMPARE(folderEntries(site.dir.path()), QStringList{ProgramName});
    QVERIFY(prompt.shown().isEmpty());
    if (stage == u"waiting")
        QVERIFY(site.server.requests().isEmpty());
    // Stopped where it stood: no request and no rename comes after the close.
    const qsizetype requests = site.server.requests().size();
    const int attempts = renameAttempts;
    QTest::qWait(3 * TfrmUpdate::ReplaceRetryMs + TfrmUpdate::PauseMs);
    QCOMPARE(site.server.requests().size(), requests);
    QCOMPARE(renameAttempts, attempts);
    QCOMPARE(finished.size(), 1);
}

void TestUpdater::closingDuringTheUpToDateEndingStillOffers()
{
    Site site;
    prepare(site, "2.9.0.0");
    HookedPrompt prompt;
    prompt.recorded().answerNext(Prompt::Answer::No);
    TfrmUpdate window(site.setup);
    QSignalSpy finished(&window, &TfrmUpdate::finished);
    prompt.whileShown = [&](const QString &text) {
        if (text == UpToDateText)
            window.close();
    };
    window.show();

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    const auto &shown = prompt.recorded().shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).text, UpToDateText);
    QCOMPARE(shown.at(1).text, OfferText);
    QCOMPARE(ReadWholeFile(site.setup.targetFile()), site.installed);
}

void TestUpdater::installedCopyIsLeftToThePackageManager_data()
{
    QTest::addColumn<bool>("marked"); // the installer's mark, in a folder its user may write
    QTest::newRow("folder its user may not write") << false;
    QTest::newRow("installer's mark") << true;
}

void TestUpdater::installedCopyIsLeftToThePackageManager()
{
    QFETCH(bool, marked);
    Site site;
    prepare(site, "2.10.0.0"); // a newer build is on offer
    std::optional<ReadOnlyFolder> locked;
    QStringList entries{ProgramName};
    if (marked) {
        writeFile(site.setup.programFolder + u"orvane.installed"_s, "installed\n");
        entries.append(u"orvane.installed"_s);
        entries.sort();
    } else {
        locked.emplace(site.dir.path());
        if (!locked->held())
            QSKIP("this user writes into any folder here");
    }

    RecordingPrompt prompt;
    TfrmUpdate window(site.setup);
    QSignalSpy finished(&window, &TfrmUpdate::finished);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);

    QCOMPARE(window.findChild<QLabel *>(u"_Title"_s)->text(),
             u"岚鹊宝贝助手由系统的软件包管理器升级."_s);
    QCOMPARE(window.findChild<QLabel *>(u"_MsgCaption"_s)->text(), InstalledCopyUpdateText());
    // Said, and no offer to run a program that was not updated.
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.shown().at(0).caption, u"在线升级"_s);
    QCOMPARE(prompt.shown().at(0).text, InstalledCopyUpdateText());
    QCOMPARE(prompt.shown().at(0).icon, Prompt::Icon::Information);
    QCOMPARE(site.server.requests().size(), 0); // nothing fetched to put in its place
    QCOMPARE(ReadWholeFile(site.setup.targetFile()), site.installed);
    QCOMPARE(folderEntries(site.dir.path()), entries);
}

void TestUpdater::offerStartsTheNewProgram()
{
    Site site;
    prepare(site, "2.10.0.0");
    site.installed = markProgram("2.9.0.0");
    QVERIFY(!site.installed.isEmpty());
    writeFile(site.setup.targetFile(), site.installed);
    serveBuild(site, markProgram("2.10.0.0"));

    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    TfrmUpdate window(site.setup);
    window.show();
    auto *cancel = window.findChild<QPushButton *>(u"_Cancel"_s);
    auto *grid = window.findChild<QTableWidget *>(u"_StringGrid"_s);
    QTRY_VERIFY_WITH_TIMEOUT(cancel->text() == u"完成"_s && !window.isPassRunning(), 20000);
    QCOMPARE(grid->item(0, 1)->text(), u"完成"_s);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(site.dir.filePath(u"ran-2.10.0.0"_s)));
    QVERIFY(!QFile::exists(site.dir.filePath(u"ran-2.9.0.0"_s)));
}

QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
