#include "closedport.h"
#include "filesizelimit.h"
#include "readonlyfolder.h"
#include "readwholefile.h"
#include "support/appsettings.h"
#include "support/cappedcookiejar.h"
#include "support/fileversion.h"
#include "support/httppostorget.h"
#include "support/httprequest.h"
#include "support/programfolder.h"
#include "support/textcodec.h"
#include "support/textroutines.h"
#include "support/unicodefile.h"
#include "testhttpserver.h"
#include "waitforrequest.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

class TestSupport : public QObject
{
    Q_OBJECT

private slots:
    void textBetween_data();
    void textBetween();
    void posFrom_data();
    void posFrom();
    void splitText_data();
    void splitText();
    void splitTextRunsNoEvents();
    void isNumberText_data();
    void isNumberText();
    void cleanFileNameAndQuoteSql();

    void writeUnicodeFile();
    void writeUnicodeFileFailureKeepsOldFile();
    void writeUnicodeFileFullDiskKeepsOldFile_data();
    void writeUnicodeFileFullDiskKeepsOldFile();
    void appendUnicodeFile();
    void appendUnicodeFileFullDiskKeepsOldSize();

    void fileVersionText();

    void decodeTextBytes_data();
    void decodeTextBytes();
    void appSettings();
    void appSettingsRelayScopeKeepsTheRest();
    void dataLayout_data();
    void dataLayout();
    void installedCopyReadsTheShippedSettingsAsDefaults();
    void appSettingsFailedSaveKeepsTheFile_data();
    void appSettingsFailedSaveKeepsTheFile();

    void postOrGetPostsTheForm();
    void postOrGetFallsBackToGet_data();
    void postOrGetFallsBackToGet();
    void postOrGetReportsNetworkError();
    void postOrGetKeepsTheCallersOptions();
    void postOrGetAbort_data();
    void postOrGetAbort();
    void requestCapsTheAnswerSize_data();
    void requestCapsTheAnswerSize();
    void requestToASink();
    void requestFollowsRedirectsOnlyWhenAsked();
    void requestHeadIsNotCapped();
    void requestHasATotalDeadline();
    void requestAbortFinishesOnce_data();
    void requestAbortFinishesOnce();
    void deletingAnUnfinishedRequestForgetsIt();
    void requestRefusesOnlyFromTheEventLoop();
    void requestsOnlyWebAddresses_data();
    void requestsOnlyWebAddresses();
    void requestMapsEveryEnding_data();
    void requestMapsEveryEnding();
    void requestsOfAThreadShareItsManager();
    void refusedAsTooLargeDropsTheHostsCookies();
    void requestMayGoInItsOwnEnd_data();
    void requestMayGoInItsOwnEnd();
    void givenCookieGoesBesideTheJars();
    void givenCookieStaysWithItsHost();
};

void TestSupport::textBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("expected");

    QTest::newRow("between") << u"a<b>c</b>d"_s << u"<b>"_s << u"</b>"_s << u"c"_s;
    QTest::newRow("only first start counts") << u"x[1y[2]"_s << u"["_s << u"]"_s << u"1y[2"_s;
    QTest::newRow("no id marker") << u"http://h/item.htm?x=1"_s << u"id="_s << QString()
                                  << QString();
    QTest::newRow("link ending in id=")
        << u"http://h/item.htm?id="_s << u"id="_s << QString() << QString();
    QTest::newRow("id to the end")
        << u"http://h/item.htm?id=123"_s << u"id="_s << QString() << u"123"_s;
    QTest::newRow("end only before start") << u"]a[b"_s << u"["_s << u"]"_s << QString();
    QTest::newRow("end before and after start") << u"]a[b]c"_s << u"["_s << u"]"_s << u"b"_s;
    QTest::newRow("end right at start") << u"[]x]"_s << u"["_s << u"]"_s << QString();
    QTest::newRow("no start means beginning") << u"C:\\dir\\x"_s << QString() << u"\\"_s << u"C:"_s;
    QTest::newRow("both empty") << u"abc"_s << QString() << QString() << u"abc"_s;
    QTest::newRow("both empty, empty text") << QString() << QString() << QString() << QString();
    QTest::newRow("end not found") << u"a[bc"_s << u"["_s << u"]"_s << QString();
    QTest::newRow("chinese") << u"价格:12.5元"_s << u"价格:"_s << u"元"_s << u"12.5"_s;
}

void TestSupport::textBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, expected);
    QCOMPARE(TextBetween(text, start, end), expected);
}

void TestSupport::posFrom_data()
{
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");

    QTest::newRow("first") << u"b"_s << u"abcb"_s << 1 << 2;
    QTest::newRow("at start position") << u"b"_s << u"abcb"_s << 2 << 2;
    QTest::newRow("after start position") << u"b"_s << u"abcb"_s << 3 << 4;
    QTest::newRow("not found") << u"z"_s << u"abc"_s << 1 << 0;
    QTest::newRow("empty sub") << QString() << u"abc"_s << 1 << 0;
    QTest::newRow("empty text") << u"a"_s << QString() << 1 << 0;
    QTest::newRow("start below 1") << u"a"_s << u"abc"_s << 0 << 0;
    QTest::newRow("does not fit") << u"bc"_s << u"abc"_s << 3 << 0;
}

void TestSupport::posFrom()
{
    QFETCH(QString, sub);
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, expected);
    QCOMPARE(PosFrom(sub, text, from), expected);
}

void TestSupport::splitText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("plain") << u"a,b,c"_s << u","_s << 0 << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("empty text") << QString() << u","_s << 0 << QStringList{QString()};
    QTest::newRow("no delimiter") << u"abc"_s << u","_s << 0 << QStringList{u"abc"_s};
    QTest::newRow("ends with delimiter")
        << u"a,b,"_s << u","_s << 0 << QStringList{u"a"_s, u"b"_s, QString()};
    QTest::newRow("two in a row") << u"a,,b"_s << u","_s << 0
                                  << QStringList{u"a"_s, QString(), u"b"_s};
    QTest::newRow("end tag") << u"<i>1</i><i>2</i>"_s << u"</i>"_s << 0
                             << QStringList{u"<i>1"_s, u"<i>2"_s, QString()};
    QTest::newRow("limit 1") << u"a:b:c:d"_s << u":"_s << 1 << QStringList{u"a"_s, u"b:c:d"_s};
    QTest::newRow("limit above count") << u"a:b"_s << u":"_s << 5 << QStringList{u"a"_s, u"b"_s};
}

void TestSupport::splitText()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(int, limit);
    QFETCH(QStringList, expected);
    QCOMPARE(SplitTextLimited(text, delimiter, limit), expected);
    if (limit == 0)
        QCOMPARE(SplitText(text, delimiter), expected);
}

void TestSupport::splitTextRunsNoEvents()
{
    // A handler that ran inside the split could start the request whose form is being split.
    bool ran = false;
    QTimer::singleShot(0, this, [&] { ran = true; });
    QMetaObject::invokeMethod(
        this, [&] { ran = true; }, Qt::QueuedConnection);
    const QStringList fields = SplitTextLimited(u"a=1&b=2&c=3"_s, u"&"_s, 999);
    QCOMPARE(fields.size(), 3);
    QVERIFY(!ran);
    QTRY_VERIFY(ran);
}

void TestSupport::isNumberText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    for (const char *number : {"0", "7", "100", "1000", "10.5", "12.50", "100.5", "100.50", "200.5",
                               "1000.00", "0.5", "0.05", "007"})
        QTest::newRow(number) << QString::fromLatin1(number) << true;
    for (const char *text :
         {"", "00.5", ".5", "5.", "1.2.3", "-1", "1,000", " 1", "1 ", "+1", "12a", "１２", "123#x"})
        QTest::newRow(*text ? text : "empty") << QString::fromUtf8(text) << false;
}

void TestSupport::isNumberText()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(IsNumberText(text), expected);
}

void TestSupport::cleanFileNameAndQuoteSql()
{
    QCOMPARE(CleanFileName(u" \t a?b*c|d>e<f\"g\\h/i:j \r\n"_s), u"abcdefg\\h/i:j"_s);
    QCOMPARE(CleanFileName(u"???"_s), QString());
    QCOMPARE(QuoteSQL(u"it's 'x'"_s), u"it''s ''x''"_s);
    QCOMPARE(QuoteSQL(u"plain"_s), u"plain"_s);
}

void TestSupport::writeUnicodeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"包.csv"_s);

    QCOMPARE(WriteUnicodeFile(path, u"A宝\t𠀀\r\n"_s, true), QString());
    QCOMPARE(ReadWholeFile(path), QByteArray("\xFF\xFE"
                                             "A\0"
                                             "\x9D\x5B"
                                             "\t\0"
                                             "\x40\xD8\x00\xDC"
                                             "\r\0\n\0",
                                             16));

    QCOMPARE(WriteUnicodeFile(path, u"B"_s, false), QString());
    QCOMPARE(ReadWholeFile(path), QByteArray("B\0", 2));

    // An empty text leaves the file as it was.
    QCOMPARE(WriteUnicodeFile(path, QString(), true), QString());
    QCOMPARE(ReadWholeFile(path), QByteArray("B\0", 2));
    QCOMPARE(WriteUnicodeFile(dir.filePath(u"none.csv"_s), QString(), true), QString());
    QVERIFY(!QFile::exists(dir.filePath(u"none.csv"_s)));
}

void TestSupport::writeUnicodeFileFailureKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(!WriteUnicodeFile(dir.filePath(u"missing/x.csv"_s), u"x"_s, true).isEmpty());
    QVERIFY(!WriteUnicodeFile(dir.path(), u"x"_s, true).isEmpty());
}

static QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void TestSupport::writeUnicodeFileFullDiskKeepsOldFile_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("newLength");

    // A short text waits in the write buffer until the file is committed.
    QTest::newRow("short text, fails when committed") << 9 << 20;
    QTest::newRow("long text, fails while written") << 1001 << 200000;
}

void TestSupport::writeUnicodeFileFullDiskKeepsOldFile()
{
    QFETCH(int, limit);
    QFETCH(int, newLength);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"包.csv"_s);
    QCOMPARE(WriteUnicodeFile(path, QString(3000, u'旧'), true), QString());
    const QByteArray oldBytes = ReadWholeFile(path);

    QString error;
    {
        FileSizeLimit full{rlim_t(limit)};
        error = WriteUnicodeFile(path, QString(newLength, u'新'), true);
    }
    QCOMPARE(error, systemErrorText(EFBIG));
    QCOMPARE(ReadWholeFile(path), oldBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"包.csv"_s});
}

void TestSupport::appendUnicodeFileFullDiskKeepsOldSize()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.csv"_s);
    QCOMPARE(WriteUnicodeFile(path, u"H\r\n"_s, true), QString());
    QCOMPARE(AppendUnicodeFile(path, u"line 1\r\n"_s), QString());
    const QByteArray oldBytes = ReadWholeFile(path);

    // The limit strikes in the middle of a character of the new line.
    QString error;
    {
        FileSizeLimit full{rlim_t(oldBytes.size() + 7)};
        error = AppendUnicodeFile(path, u"line 2 宝贝\r\n"_s);
    }
    QCOMPARE(error, systemErrorText(EFBIG));
    QCOMPARE(ReadWholeFile(path), oldBytes);

    // The next line lands whole, on a character boundary.
    QCOMPARE(AppendUnicodeFile(path, u"line 3\r\n"_s), QString());
    QCOMPARE(ReadWholeFile(path), oldBytes + QByteArray("l\0i\0n\0e\0 \0"
                                                        "3\0\r\0\n\0",
                                                        16));
}

void TestSupport::appendUnicodeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.csv"_s);
    QVERIFY(!AppendUnicodeFile(path, u"x"_s).isEmpty()); // a missing file is an error
    QVERIFY(!QFile::exists(path));

    QCOMPARE(WriteUnicodeFile(path, u"H\r\n"_s, true), QString());
    QCOMPARE(AppendUnicodeFile(path, u"宝1\r\n"_s), QString());
    QCOMPARE(AppendUnicodeFile(path, QString()), QString());
    QCOMPARE(AppendUnicodeFile(path, u"2"_s), QString());
    QCOMPARE(ReadWholeFile(path), QByteArray("\xFF\xFE"
                                             "H\0\r\0\n\0"
                                             "\x9D\x5B"
                                             "1\0\r\0\n\0"
                                             "2\0",
                                             18));
}

void TestSupport::fileVersionText()
{
    QCOMPARE(FileVersionText(), QStringLiteral(ORVANE_VERSION_TEXT));

    QTemporaryDir dir;
    const auto versionOf = [&](const QByteArray &content) {
        QFile file(dir.filePath(u"prog"_s));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        file.close();
        return FileVersionTextOf(file.fileName());
    };
    QCOMPARE(versionOf(QByteArray("junk") + VersionRecordMarker + "2.10.0.7;more"), u"2.10.0.7"_s);
    // The marker also stands, without a version, in the code that searches for it: a copy that
    // comes first and carries no record is passed over.
    QCOMPARE(versionOf(QByteArray("code ") + VersionRecordMarker + "\" then " +
                       VersionRecordMarker + "1.2;" + VersionRecordMarker + "3.4.5.6;"),
             u"3.4.5.6"_s);
    QCOMPARE(versionOf(QByteArray("no record here")), u"0"_s);
    QCOMPARE(versionOf(QByteArray(VersionRecordMarker) + "2.x;"), u"0"_s);
    QCOMPARE(FileVersionTextOf(dir.filePath(u"missing"_s)), u"0"_s);
}

void TestSupport::decodeTextBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");

    const QByteArray gbk = EncodeGb18030(u"宝贝镕"_s);
    QTest::newRow("utf-8 undeclared") << u"宝贝"_s.toUtf8() << QByteArray() << u"宝贝"_s;
    QTest::newRow("gbk undeclared") << gbk << QByteArray() << u"宝贝镕"_s;
    QTest::newRow("gb2312 declared, gbk-only character")
        << gbk << QByteArray("text/html; charset=GB2312") << u"宝贝镕"_s;
    QTest::newRow("meta charset") << QByteArray("<meta charset=\"gbk\">") + gbk << QByteArray()
                                  << u"<meta charset=\"gbk\">宝贝镕"_s;
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF") + u"宝"_s.toUtf8() << QByteArray()
                               << u"宝"_s;
    // Markup that names UTF-16 is readable as ASCII, so browsers take it as UTF-8.
    const QByteArray utf16Meta = "<meta charset=\"utf-16\"><p>\xE5\xAE\x9D</p>";
    QTest::newRow("meta utf-16 means utf-8")
        << utf16Meta << QByteArray() << u"<meta charset=\"utf-16\"><p>宝</p>"_s;
    const QByteArray utf16leMeta = "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                   "charset=UTF-16LE\"><p>ok</p>";
    QTest::newRow("meta utf-16le means utf-8")
        << utf16leMeta << QByteArray() << QString::fromLatin1(utf16leMeta);
    // Labels browsers do not know count as none: UTF-8 when valid, else GB18030.
    QTest::newRow("meta utf-32 ignored") << QByteArray("<meta charset=utf-32>") + gbk
                                         << QByteArray() << u"<meta charset=utf-32>宝贝镕"_s;
    QTest::newRow("header utf-32 ignored")
        << QByteArray("<p>ok</p>") << QByteArray("text/html; charset=UTF-32") << u"<p>ok</p>"_s;
    QTest::newRow("unknown label ignored")
        << u"宝"_s.toUtf8() << QByteArray("text/plain; charset=x-nonsense") << u"宝"_s;
    QTest::newRow("meta csunicode means utf-8") << QByteArray("<meta charset=csunicode>ok")
                                                << QByteArray() << u"<meta charset=csunicode>ok"_s;
    QTest::newRow("meta bocu-1 ignored")
        << QByteArray("<meta charset=bocu-1>ok") << QByteArray() << u"<meta charset=bocu-1>ok"_s;
    QTest::newRow("header utf-7 ignored")
        << QByteArray("+AGEAYgBj-") << QByteArray("text/plain; charset=utf-7") << u"+AGEAYgBj-"_s;
    QTest::newRow("header utf16 is no label")
        << QByteArray("ok") << QByteArray("text/plain; charset=utf16") << u"ok"_s;
    QTest::newRow("header unicodefffe is utf-16be")
        << QByteArray("\0o\0k", 4) << QByteArray("text/plain; charset=unicodeFFFE") << u"ok"_s;
    QTest::newRow("header latin1 is windows-1252")
        << QByteArray("caf\xE9 \x80") << QByteArray("text/plain; charset=latin1") << u"café €"_s;
    QTest::newRow("header utf-16le honoured")
        << QByteArray("o\0k\0", 4) << QByteArray("text/plain; charset=utf-16le") << u"ok"_s;
}

void TestSupport::decodeTextBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    QCOMPARE(DecodeTextBytes(bytes, contentType), expected);
}

void TestSupport::appSettings()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const AppSettings defaults = LoadAppSettings(folder);
    QCOMPARE(defaults.TaobaoItemHost, u"item.taobao.com"_s);
    QCOMPARE(defaults.TmallItemHost, u"detail.tmall.com"_s);
    QVERIFY(defaults.MakerSite.endsWith(u".invalid"_s));

    QFile ini(folder + u"Orvane.ini"_s);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Endpoints]\nRelayHost=127.0.0.1:8080\n"
              "[Relay]\nNoticeText=\xE6\x9B\xB4\xE6\x96\xB0, \xE8\xAF\xB4\xE6\x98\x8E\\r\\n2\n");
    ini.close();
    AppSettings read = LoadAppSettings(folder);
    QCOMPARE(read.RelayHost, u"127.0.0.1:8080"_s);
    QCOMPARE(read.NoticeText, u"更新,说明\r\n2"_s);
    QCOMPARE(read.TmallDomain, u"tmall.com"_s);

    QVERIFY(ini.remove());
    read.AppSecret = u"s3cret"_s;
    QCOMPARE(SaveAppSettings(folder, read), QString());
    QCOMPARE(QFile::permissions(ini.fileName()) & (QFile::ReadGroup | QFile::ReadOther), 0);
    QCOMPARE(LoadAppSettings(folder).AppSecret, u"s3cret"_s);
}

void TestSupport::appSettingsRelayScopeKeepsTheRest()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QFile ini(folder + u"Orvane.ini"_s);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Endpoints]\nRelayHost=10.0.0.1:81\n[Relay]\nAppKey=old\nNoticeText=a\n"
              "[Window]\nSortColumn=3\n");
    ini.close();

    AppSettings settings; // RelayHost and the hosts missing from the file at their defaults
    settings.AppKey = u"k2"_s;
    settings.AppSecret = u"s,2;\"x\""_s;
    settings.NoticeText = u"一\r\n二"_s;
    QCOMPARE(SaveAppSettings(folder, settings, SettingsScope::Relay), QString());

    const AppSettings read = LoadAppSettings(folder);
    QCOMPARE(read.RelayHost, u"10.0.0.1:81"_s);
    QCOMPARE(read.AppKey, u"k2"_s);
    QCOMPARE(read.AppSecret, settings.AppSecret);
    QCOMPARE(read.NoticeText, settings.NoticeText);
    QCOMPARE(read.AccountCode, QString());
    const QSettings file(ini.fileName(), QSettings::IniFormat);
    QCOMPARE(file.value(u"Window/SortColumn"_s).toInt(), 3);
    QVERIFY(!file.contains(u"Endpoints/MakerSite"_s)); // a default stays a default
    QCOMPARE(QFile::permissions(ini.fileName()) & (QFile::ReadGroup | QFile::ReadOther), 0);
}

void TestSupport::dataLayout_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("mark"); // the installer's mark beside the programs: a file, a link
    QTest::addColumn<QString>("dataHome"); // XDG_DATA_HOME, under the test's folder when set
    QTest::newRow("portable copy") << false << QString() << u"home"_s;
    QTest::newRow("installed copy") << true << QString() << u"home"_s;
    QTest::newRow("installed copy its user may write") << false << u"file"_s << u"home"_s;
    QTest::newRow("mark a dangling link") << false << u"dangling link"_s << u"home"_s;
    QTest::newRow("relative data home") << false << u"file"_s << u"relative"_s;
}

void TestSupport::dataLayout()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, mark);
    QFETCH(QString, dataHome);
    QTemporaryDir dir;
    const QString programFolder = dir.path() + u"/程序 目录/"_s;
    QVERIFY(QDir().mkpath(programFolder));
    const QString markPath = programFolder + u"orvane.installed"_s;
    if (mark == u"file")
        QVERIFY(WriteWholeFile(markPath, "installed\n"));
    if (mark == u"dangling link")
        QVERIFY(QFile::link(dir.path() + u"/gone"_s, markPath));
    const bool relative = dataHome == u"relative";
    const QByteArray homeBefore = qgetenv("HOME");
    const QByteArray dataHomeBefore = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(dir.path() + u"/user"_s));
    qputenv("XDG_DATA_HOME", relative ? QByteArray("relative") : QFile::encodeName(dir.path()));
    const QString nameBefore = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(u"Orvane"_s);
    const auto restore = qScopeGuard([&] {
        QCoreApplication::setApplicationName(nameBefore);
        qputenv("HOME", homeBefore);
        qputenv("XDG_DATA_HOME", dataHomeBefore);
    });

    std::optional<ReadOnlyFolder> locked;
    if (readOnly) {
        locked.emplace(programFolder);
        if (!locked->held())
            QSKIP("this user writes into any folder here");
    }
    const bool installed = readOnly || !mark.isEmpty();
    const QString userFolder =
        relative ? dir.path() + u"/user/.local/share/Orvane/"_s : dir.path() + u"/Orvane/"_s;
    const DataLayout layout = LayoutOf(programFolder);
    QCOMPARE(layout.programFolder, programFolder);
    QCOMPARE(layout.dataFolder, installed ? userFolder : programFolder);
    QCOMPARE(layout.installed, installed);
    QCOMPARE(IsInstalledCopy(programFolder), installed);
    // The probe leaves nothing behind.
    locked.reset();
    QCOMPARE(QDir(programFolder)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             mark.isEmpty() ? QStringList() : QStringList{u"orvane.installed"_s});
}

void TestSupport::installedCopyReadsTheShippedSettingsAsDefaults()
{
    QTemporaryDir dir;
    const QString programFolder = dir.path() + u"/program/"_s;
    const QString dataFolder = dir.path() + u"/data/"_s;
    QVERIFY(QDir().mkpath(programFolder) && QDir().mkpath(dataFolder));
    const QByteArray shipped = "[Endpoints]\nRelayHost=10.0.0.1:81\nMakerSite=maker.example\n"
                               "[Relay]\nAppKey=shipped\nTipsBaseURL=http://tips.example/\n";
    QVERIFY(WriteWholeFile(programFolder + u"Orvane.ini"_s, shipped));
    QVERIFY(WriteWholeFile(dataFolder + u"Orvane.ini"_s,
                           "[Endpoints]\nMakerSite=127.0.0.1:9\n[Relay]\nAppKey=mine\n"));

    AppSettings read = LoadAppSettings(dataFolder, programFolder);
    QCOMPARE(read.RelayHost, u"10.0.0.1:81"_s);                // shipped
    QCOMPARE(read.TipsBaseURL, u"http://tips.example/"_s);     // shipped
    QCOMPARE(read.MakerSite, u"127.0.0.1:9"_s);                // the user's over the shipped
    QCOMPARE(read.AppKey, u"mine"_s);                          // the user's over the shipped
    QCOMPARE(read.TmallItemHost, AppSettings{}.TmallItemHost); // neither: built in

    // A save goes to the user's file alone and copies no shipped value into it: a value left
    // as shipped is not pinned there, so the next package's value reaches the user.
    read.AppKey = u"k2"_s;
    read.AccountCode = u"acct"_s;
    QCOMPARE(SaveAppSettings(dataFolder, read, SettingsScope::Relay, programFolder), QString());
    QCOMPARE(ReadWholeFile(programFolder + u"Orvane.ini"_s), shipped);
    const QSettings user(dataFolder + u"Orvane.ini"_s, QSettings::IniFormat);
    QVERIFY(!user.contains(u"Endpoints/RelayHost"_s));
    QVERIFY(!user.contains(u"Relay/TipsBaseURL"_s));
    QVERIFY(!user.contains(u"Relay/NoticeText"_s));
    QCOMPARE(user.value(u"Endpoints/MakerSite"_s).toString(), u"127.0.0.1:9"_s);
    const QByteArray nextPackage = QByteArray(shipped).replace("tips.example", "tips2.example");
    QVERIFY(WriteWholeFile(programFolder + u"Orvane.ini"_s, nextPackage));
    AppSettings again = LoadAppSettings(dataFolder, programFolder);
    QCOMPARE(again.AppKey, u"k2"_s);
    QCOMPARE(again.AccountCode, u"acct"_s);
    QCOMPARE(again.RelayHost, u"10.0.0.1:81"_s);
    QCOMPARE(again.TipsBaseURL, u"http://tips2.example/"_s);

    // Set back to the shipped value, the user's own key goes: the shipped one reaches it again.
    again.AppKey = u"shipped"_s;
    QCOMPARE(SaveAppSettings(dataFolder, again, SettingsScope::Relay, programFolder), QString());
    QVERIFY(
        !QSettings(dataFolder + u"Orvane.ini"_s, QSettings::IniFormat).contains(u"Relay/AppKey"_s));
    QCOMPARE(LoadAppSettings(dataFolder, programFolder).AppKey, u"shipped"_s);

    // A value the user set stays the user's while other values change, even once the shipped
    // file happens to hold the same.
    AppSettings mine = LoadAppSettings(dataFolder, programFolder);
    mine.TipsBaseURL = u"http://tips.mine/"_s;
    QCOMPARE(SaveAppSettings(dataFolder, mine, SettingsScope::Relay, programFolder), QString());
    QVERIFY(WriteWholeFile(programFolder + u"Orvane.ini"_s,
                           QByteArray(shipped).replace("tips.example", "tips.mine")));
    mine.AccountCode = u"acct2"_s;
    QCOMPARE(SaveAppSettings(dataFolder, mine, SettingsScope::Relay, programFolder), QString());
    QVERIFY(WriteWholeFile(programFolder + u"Orvane.ini"_s,
                           QByteArray(shipped).replace("tips.example", "tips.next")));
    const AppSettings later = LoadAppSettings(dataFolder, programFolder);
    QCOMPARE(later.TipsBaseURL, u"http://tips.mine/"_s);
    QCOMPARE(later.AccountCode, u"acct2"_s);
}

void TestSupport::appSettingsFailedSaveKeepsTheFile_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file
    QTest::newRow("file there") << QByteArray("[Relay]\nAppKey=old\nAccountCode=c1\n");
    QTest::newRow("no file") << QByteArray();
}

// A full disk: the new file stops growing after a few bytes.
void TestSupport::appSettingsFailedSaveKeepsTheFile()
{
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString path = folder + u"Orvane.ini"_s;
    if (!before.isEmpty()) {
        QFile ini(path);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(before);
    }
    const AppSettings old = LoadAppSettings(folder);

    AppSettings settings;
    settings.AppKey = u"new-key-that-does-not-fit"_s;
    settings.AccountCode = u"c2"_s;
    {
        const FileSizeLimit fullDisk(8);
        QVERIFY(SaveAppSettings(folder, settings, SettingsScope::Relay).contains(path));
        QCOMPARE(QFile::exists(path), !before.isEmpty());
        if (!before.isEmpty())
            QCOMPARE(ReadWholeFile(path), before);
    }
    // Nothing of the failed save comes back to a later reader.
    const AppSettings read = LoadAppSettings(folder);
    QCOMPARE(read.AppKey, old.AppKey);
    QCOMPARE(read.AccountCode, old.AccountCode);
}

void TestSupport::postOrGetPostsTheForm()
{
    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Response answer;
    answer.body = "<html>ok 宝</html>";
    answer.contentType = "text/html; charset=utf-8";
    server.serve(u"/search.htm"_s, answer, "POST");

    const QString page = RunPostOrGet(server.url(u"/search.htm"_s).toString(),
                                      u"a=1&keyword=%C5%AE+x&price1=&n=50%%"_s);
    QCOMPARE(page, u"<html>ok 宝</html>"_s);
    QCOMPARE(server.requests().size(), 1);
    const auto &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, QByteArray("a=1&keyword=%C5%AE+x&price1=&n=50%25"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));

    // An escaped "&" or "=" stays inside its value: a keyword adds no field of its own.
    server.clearRequests();
    QCOMPARE(RunPostOrGet(server.url(u"/search.htm"_s).toString(),
                          u"keyword=a%26pageNum%3D9+%22%25%27&pageNum=1"_s),
             page);
    QCOMPARE(server.requests().first().body,
             QByteArray("keyword=a%26pageNum%3D9+%22%25%27&pageNum=1"));

    // No data: an empty body.
    server.clearRequests();
    QCOMPARE(RunPostOrGet(server.url(u"/search.htm"_s).toString(), QString()), page);
    QCOMPARE(server.requests().first().body, QByteArray());
}

void TestSupport::postOrGetFallsBackToGet_data()
{
    QTest::addColumn<TestHttpServer::Response>("postAnswer");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("expectedQuery");
    QTest::addColumn<bool>("posted");

    TestHttpServer::Response notFound;
    notFound.status = 404;
    TestHttpServer::Response dropped;
    dropped.drop = true;
    TestHttpServer::Response redirected;
    redirected.status = 302;
    redirected.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
    // Longer than the read time-out of 3500 ms: the post gives up and the GET follows.
    TestHttpServer::Response slow;
    slow.delayMs = 4500;

    // A stray "%" cannot travel bare in an address; it goes escaped as "%25", the same data.
    QTest::newRow("error status") << notFound << u"q=1&k=%D6%D0+x"_s << u"q=1&k=%D6%D0+x"_s << true;
    QTest::newRow("dropped connection") << dropped << u"q=1"_s << u"q=1"_s << true;
    QTest::newRow("redirect not followed") << redirected << u"q=1"_s << u"q=1"_s << true;
    QTest::newRow("read time-out") << slow << u"q=1"_s << u"q=1"_s << true;
    QTest::newRow("bad percent escape")
        << TestHttpServer::Response() << u"q=%zz&k=%D6"_s << u"q=%25zz&k=%D6"_s << false;
    QTest::newRow("percent at the end")
        << TestHttpServer::Response() << u"q=1%4"_s << u"q=1%254"_s << false;
}

void TestSupport::postOrGetFallsBackToGet()
{
    QFETCH(TestHttpServer::Response, postAnswer);
    QFETCH(QString, data);
    QFETCH(QString, expectedQuery);
    QFETCH(bool, posted);

    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/page"_s, postAnswer, "POST");
    server.serve(u"/page"_s, "from get", "GET");

    QCOMPARE(RunPostOrGet(server.url(u"/page"_s).toString(), data), u"from get"_s);

    QList<TestHttpServer::Request> gets;
    int posts = 0;
    for (const auto &request : server.requests()) {
        if (request.method == "GET")
            gets.append(request);
        else if (request.method == "POST")
            ++posts;
    }
    // Qt's HTTP stack resends a request once when the connection drops before any answer.
    QCOMPARE(posts > 0, posted);
    QCOMPARE(gets.size(), 1);
    QCOMPARE(QString::fromLatin1(gets.first().query), expectedQuery);
}

void TestSupport::postOrGetReportsNetworkError()
{
    TestHttpServer server;
    QVERIFY(server.start());
    const QString url = server.url(u"/gone"_s).toString();
    const QString answer = RunPostOrGet(url, u"a=1"_s);
    QVERIFY2(answer.startsWith(u"网络错误2:"_s), qPrintable(answer));
    QVERIFY(answer.endsWith(u"\r\n"_s + url));
    QCOMPARE(server.requests().size(), 2);

    const QString unreachable = u"http://%1/x"_s.arg(ClosedPortHost());
    QVERIFY(RunPostOrGet(unreachable, QString()).startsWith(u"网络错误2:"_s));
}

void TestSupport::postOrGetKeepsTheCallersOptions()
{
    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/p"_s, "posted", "POST");

    HttpOptions options;
    options.userAgent = "Mozilla/3.0";
    options.headers = {{"Accept", "text/html, */*"}};
    options.contentType = "text/plain";
    QCOMPARE(RunPostOrGet(server.url(u"/p"_s).toString(), u"a=1"_s, options), u"posted"_s);
    const auto &request = server.requests().first();
    QCOMPARE(request.header("Content-Type"), QByteArray("text/plain"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/3.0"));
    QCOMPARE(request.header("Accept"), QByteArray("text/html, */*"));
}

void TestSupport::postOrGetAbort_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("before start") << u"before start"_s;
    QTest::newRow("during the post") << u"post"_s;
    QTest::newRow("during the get") << u"get"_s;
}

void TestSupport::postOrGetAbort()
{
    QFETCH(QString, when);

    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Response stalled;
    stalled.body = "late";
    stalled.delayMs = 60000;
    // A bad escape sends no post: the GET comes first.
    const QString data = when == u"get" ? u"q=%zz"_s : u"q=1"_s;
    server.serve(u"/p"_s, stalled);
    const QString url = server.url(u"/p"_s).toString();

    PostOrGet request(url, data);
    QSignalSpy finished(&request, &PostOrGet::finished);
    if (when != u"before start") {
        request.start();
        QTRY_COMPARE(server.requests().size(), 1);
    }
    request.abort();
    // Given up: it says so at once, and once, and asks for nothing more.
    QCOMPARE(finished.size(), 1);
    QVERIFY(request.isFinished());
    QCOMPARE(request.page(), u"网络错误2:"_s + HttpRequest::canceledText() + u"\r\n"_s + url);
    request.start();
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(server.requests().size(), when == u"before start" ? 0 : 1);
}

void TestSupport::requestCapsTheAnswerSize_data()
{
    QTest::addColumn<TestHttpServer::Response>("answer");
    QTest::addColumn<bool>("toSink");
    QTest::addColumn<qint64>("cap");

    TestHttpServer::Response big;
    big.body = QByteArray(4096, 'x');
    TestHttpServer::Response endless;
    endless.body = QByteArray(1000, 'e');
    endless.endless = true;
    // Announces more than the cap and then sends nothing: only the header can stop it.
    TestHttpServer::Response announced;
    announced.body = "x";
    announced.announcedLength = 1 << 30;
    announced.chunkDelayMs = 60000;

    // Chunked, a little over the cap, and then the answer stalls: the cap must stop it at once,
    // not the deadline.
    const qint64 chunkedCap = 64 * 1024;
    const QByteArray chunk(chunkedCap + 100, 'c');
    TestHttpServer::Response chunked;
    chunked.headers = {{"Transfer-Encoding", "chunked"}};
    // One chunk and no last one: the connection stays open with nothing more to come. The
    // server always names a length for an answer that ends; the chunked encoding overrides it.
    chunked.body = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    chunked.announcedLength = 1000;
    chunked.chunkSize = chunked.body.size();

    for (const bool toSink : {false, true}) {
        const char *where = toSink ? "to a sink" : "in memory";
        QTest::addRow("chunked, a little over, %s", where) << chunked << toSink << chunkedCap;
        QTest::addRow("whole answer, %s", where) << big << toSink << qint64(1024);
        QTest::addRow("endless answer, %s", where) << endless << toSink << qint64(1 << 20);
        QTest::addRow("announced length, %s", where) << announced << toSink << qint64(1 << 20);
    }
}

void TestSupport::requestCapsTheAnswerSize()
{
    QFETCH(TestHttpServer::Response, answer);
    QFETCH(bool, toSink);
    QFETCH(qint64, cap);

    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/big"_s, answer);
    HttpOptions options;
    options.maxBodySize = cap;
    // A watchdog for the test only: the cap has to end every one of these answers long before.
    constexpr int WatchdogMs = 30000;
    options.totalTimeoutMs = WatchdogMs;

    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QElapsedTimer elapsed;
    elapsed.start();
    const HttpReply reply = RunRequest(HttpRequest::Method::Get, server.url(u"/big"_s), options, {},
                                       toSink ? &sink : nullptr);
    QVERIFY2(elapsed.elapsed() < WatchdogMs / 3, "ended by the watchdog, not by the cap");
    QVERIFY(!reply.ok);
    QVERIFY2(reply.errorText.startsWith(u"应答过大"_s), qPrintable(reply.errorText));
    QVERIFY(reply.body.isEmpty());
    // Stopped at the cap, give or take what one read brought in.
    QVERIFY2(sink.size() <= cap + (256 << 10), qPrintable(QString::number(sink.size())));
}

void TestSupport::requestToASink()
{
    TestHttpServer server;
    QVERIFY(server.start());
    const QByteArray content(300 * 1024, 'f');
    server.serve(u"/file"_s, content, "application/octet-stream");

    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    HttpRequest request(HttpRequest::Method::Get, server.url(u"/file"_s), {});
    request.setSink(&sink);
    QSignalSpy progress(&request, &HttpRequest::progress);
    request.start();
    const HttpReply reply = WaitFor(request);
    QVERIFY2(reply.ok, qPrintable(reply.errorText));
    QCOMPARE(sink.data(), content);
    QVERIFY(reply.body.isEmpty()); // it went to the sink
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), content.size());
    QCOMPARE(progress.last().at(1).toLongLong(), content.size());

    // A sink that takes nothing stops the transfer with its own error.
    QBuffer closed;
    const HttpReply refused =
        RunRequest(HttpRequest::Method::Get, server.url(u"/file"_s), {}, {}, &closed);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.errorText, closed.errorString());
}

void TestSupport::requestFollowsRedirectsOnlyWhenAsked()
{
    TestHttpServer server;
    QVERIFY(server.start());
    server.redirect(u"/old"_s, u"/new"_s);
    server.serve(u"/new"_s, "moved here");
    server.redirect(u"/loop"_s, u"/loop"_s);

    const HttpReply kept = RunRequest(HttpRequest::Method::Get, server.url(u"/old"_s));
    QVERIFY(!kept.ok);
    QCOMPARE(kept.status, 302);

    HttpOptions follow;
    follow.followRedirects = true;
    const HttpReply followed = RunRequest(HttpRequest::Method::Get, server.url(u"/old"_s), follow);
    QVERIFY2(followed.ok, qPrintable(followed.errorText));
    QCOMPARE(followed.body, QByteArray("moved here"));

    // A redirect that never ends is cut at the cap.
    follow.maxRedirects = 3;
    server.clearRequests();
    const HttpReply looped = RunRequest(HttpRequest::Method::Get, server.url(u"/loop"_s), follow);
    QVERIFY(!looped.ok);
    QVERIFY(!looped.errorText.isEmpty());
    // The first request and three redirects; Qt may send one again on a connection the server
    // closed, but never goes on to the default cap of ten.
    const qsizetype asked = server.requests().size();
    QVERIFY2(asked >= 4 && asked <= 8, qPrintable(QString::number(asked)));
}

void TestSupport::requestHeadIsNotCapped()
{
    // A HEAD answer announces the size of the file, which may well pass the cap of a text.
    TestHttpServer server;
    QVERIFY(server.start());
    server.serve(u"/file"_s, QByteArray(4096, 'f'));
    HttpOptions options;
    options.maxBodySize = 1024;
    const HttpReply reply = RunRequest(HttpRequest::Method::Head, server.url(u"/file"_s), options);
    QVERIFY2(reply.ok, qPrintable(reply.errorText));
    QCOMPARE(reply.contentLength, 4096);
    QCOMPARE(server.requests().first().method, QByteArray("HEAD"));
}

void TestSupport::requestHasATotalDeadline()
{
    // One byte every 50 ms never trips the inactivity time-out; the deadline stops it.
    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Response trickle;
    trickle.body = QByteArray(2000, 't');
    trickle.chunkSize = 1;
    trickle.chunkDelayMs = 50;
    server.serve(u"/slow"_s, trickle);

    HttpOptions options;
    options.connectTimeoutMs = 200;
    options.readTimeoutMs = 300; // so the deadline is 200 + 4 x 300 ms
    QElapsedTimer elapsed;
    elapsed.start();
    const HttpReply reply = RunRequest(HttpRequest::Method::Get, server.url(u"/slow"_s), options);
    QVERIFY(!reply.ok);
    QCOMPARE(reply.errorText, u"请求超时 (1400 ms)"_s);
    QVERIFY(elapsed.elapsed() < 60000); // finished at all, long before the 100 s body

    // Without a read time-out a deadline is set explicitly.
    HttpOptions patient;
    patient.totalTimeoutMs = 400;
    const HttpReply cut = RunRequest(HttpRequest::Method::Get, server.url(u"/slow"_s), patient);
    QCOMPARE(cut.errorText, u"请求超时 (400 ms)"_s);
}

void TestSupport::requestAbortFinishesOnce_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("before start") << u"before start"_s;
    QTest::newRow("while the answer is awaited") << u"running"_s;
    QTest::newRow("refused address, before its report") << u"refused"_s;
}

void TestSupport::requestAbortFinishesOnce()
{
    QFETCH(QString, when);

    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Response stalled;
    stalled.body = "late";
    stalled.delayMs = 60000;
    server.serve(u"/stall"_s, stalled);
    server.serve(u"/quick"_s, "quick");

    const QUrl url = when == u"refused" ? QUrl(u"file:///etc/hostname"_s) : server.url(u"/stall"_s);
    HttpRequest request(HttpRequest::Method::Get, url, {});
    QSignalSpy finished(&request, &HttpRequest::finished);
    if (when != u"before start")
        request.start();
    if (when == u"running")
        QTRY_COMPARE(server.requests().size(), 1);
    request.abort();
    QCOMPARE(finished.size(), 1);
    QVERIFY(request.isFinished());
    QVERIFY(!request.reply().ok);
    QCOMPARE(request.reply().errorText, HttpRequest::canceledText());

    // Spent: a later start sends nothing, and nothing more is said.
    request.start();
    request.abort();
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(server.requests().size(), when == u"running" ? 1 : 0);

    // The next request runs.
    QVERIFY(RunRequest(HttpRequest::Method::Get, server.url(u"/quick"_s)).ok);
}

void TestSupport::deletingAnUnfinishedRequestForgetsIt()
{
    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Response stalled;
    stalled.body = "late";
    stalled.delayMs = 500;
    server.serve(u"/stall"_s, stalled);

    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    auto *request = new HttpRequest(HttpRequest::Method::Get, server.url(u"/stall"_s), {});
    request->setSink(&sink);
    bool reported = false;
    connect(request, &HttpRequest::finished, this, [&] { reported = true; });
    request->start();
    QTRY_COMPARE(server.requests().size(), 1);
    delete request;

    // No report, nothing written, and no transfer left running in the thread's manager.
    QTest::qWait(800);
    QVERIFY(!reported);
    QCOMPARE(sink.size(), 0);
    QTRY_VERIFY(HttpRequest::threadManager()->findChildren<QNetworkReply *>().isEmpty());
}

void TestSupport::requestRefusesOnlyFromTheEventLoop()
{
    HttpRequest request(HttpRequest::Method::Get, QUrl(u"data:text/plain,secret"_s), {});
    request.start();
    // Connected after start(): the refusal has not been said yet.
    QVERIFY(!request.isFinished());
    QSignalSpy finished(&request, &HttpRequest::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(request.reply().errorText.startsWith(u"不是 http 或 https 地址"_s));
}

void TestSupport::requestsOnlyWebAddresses_data()
{
    QTest::addColumn<HttpRequest::Method>("method");
    QTest::addColumn<bool>("toSink");
    QTest::addColumn<QString>("address"); // {SECRET}: a local file's path

    QTest::newRow("GET file") << HttpRequest::Method::Get << false << u"file://{SECRET}"_s;
    QTest::newRow("HEAD file") << HttpRequest::Method::Head << false << u"file://{SECRET}"_s;
    QTest::newRow("POST file") << HttpRequest::Method::Post << false << u"file://{SECRET}"_s;
    QTest::newRow("GET file to a sink") << HttpRequest::Method::Get << true << u"file://{SECRET}"_s;
    QTest::newRow("GET FILE in capitals")
        << HttpRequest::Method::Get << false << u"FILE://{SECRET}"_s;
    QTest::newRow("GET data") << HttpRequest::Method::Get << false << u"data:text/plain,secret"_s;
}

void TestSupport::requestsOnlyWebAddresses()
{
    QFETCH(HttpRequest::Method, method);
    QFETCH(bool, toSink);
    QFETCH(QString, address);

    QTemporaryDir dir;
    const QString secret = dir.filePath(u"secret.txt"_s);
    {
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    const QUrl url(address.replace(u"{SECRET}"_s, secret));

    QBuffer sink;
    QVERIFY(sink.open(QIODevice::WriteOnly));
    const HttpReply reply = RunRequest(method, url, {}, "body", toSink ? &sink : nullptr);
    QVERIFY(!reply.ok);
    QVERIFY(!reply.errorText.isEmpty());
    QCOMPARE(reply.body, QByteArray());
    QCOMPARE(sink.data(), QByteArray());
    QCOMPARE(reply.contentLength, -1);
}

void TestSupport::requestMapsEveryEnding_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    // The whole error text; a trailing "*" takes any text that begins so.
    QTest::addColumn<QString>("error");

    QTest::newRow("answer") << QString() << 200 << QString();
    QTest::newRow("not found") << u"404"_s << 404 << u"HTTP/1.1 404 Not Found"_s;
    QTest::newRow("server error") << u"500"_s << 500 << u"HTTP/1.1 500 Internal Server Error"_s;
    QTest::newRow("redirect not followed") << u"302"_s << 302 << u"HTTP/1.1 302 Found"_s;
    QTest::newRow("stalled answer") << u"stall"_s << 0 << u"读取超时 (300 ms)"_s;
    QTest::newRow("connection refused") << u"refused"_s << 0 << u"*"_s;
    QTest::newRow("dropped connection") << u"drop"_s << 0 << u"*"_s;
}

void TestSupport::requestMapsEveryEnding()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, error);

    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Response answer;
    answer.body = "the body";
    if (fault == u"404" || fault == u"500")
        answer.status = fault.toInt();
    if (fault == u"stall")
        answer.delayMs = 5000;
    if (fault == u"drop")
        answer.drop = true;
    server.serve(u"/x"_s, answer);
    server.redirect(u"/moved"_s, u"/x"_s);

    QUrl url = server.url(fault == u"302" ? u"/moved"_s : u"/x"_s);
    if (fault == u"refused")
        url = QUrl(u"http://%1/x"_s.arg(ClosedPortHost()));
    HttpOptions options;
    options.readTimeoutMs = 300;
    const HttpReply reply = RunRequest(HttpRequest::Method::Get, url, options);

    QCOMPARE(reply.status, status);
    QCOMPARE(reply.ok, error.isEmpty());
    if (error.endsWith(u'*'))
        QVERIFY2(!reply.errorText.isEmpty() && reply.errorText.startsWith(error.chopped(1)),
                 qPrintable(reply.errorText));
    else
        QCOMPARE(reply.errorText, error);
    // Only an answer that came whole brings its body.
    QCOMPARE(reply.body, reply.ok ? QByteArray("the body") : QByteArray());
}

void TestSupport::requestsOfAThreadShareItsManager()
{
    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Response login;
    login.body = "in";
    login.headers = {{"Set-Cookie", "session=main; Path=/"}};
    server.serve(u"/login"_s, login);
    server.serve(u"/page"_s, "page");
    auto *jar = qobject_cast<CappedCookieJar *>(HttpRequest::threadManager()->cookieJar());
    QVERIFY(jar);
    jar->dropCookiesOf(u"127.0.0.1"_s);

    QCOMPARE(HttpRequest::threadManager(), HttpRequest::threadManager());
    QVERIFY(RunRequest(HttpRequest::Method::Get, server.url(u"/login"_s)).ok);
    QVERIFY(RunRequest(HttpRequest::Method::Get, server.url(u"/page"_s)).ok);
    // The second request went through the first one's manager: it carries its cookie.
    QCOMPARE(server.requests().last().header("Cookie"), QByteArray("session=main"));

    // A worker thread gets a manager of its own, with a jar of its own, that ends with it.
    QThread worker;
    QObject context;
    context.moveToThread(&worker);
    QPointer<QNetworkAccessManager> workerManager;
    HttpReply workerReply;
    QSignalSpy workerEnded(&worker, &QThread::finished);
    worker.start();
    QMetaObject::invokeMethod(&context, [&] {
        workerManager = HttpRequest::threadManager();
        auto *request =
            new HttpRequest(HttpRequest::Method::Get, server.url(u"/page"_s), {}, &context);
        connect(request, &HttpRequest::finished, &context, [&, request] {
            workerReply = request->reply();
            request->deleteLater();
            worker.quit();
        });
        request->start();
    });
    QVERIFY(workerEnded.wait(10000));
    QVERIFY(worker.wait(10000));
    QVERIFY2(workerReply.ok, qPrintable(workerReply.errorText));
    QCOMPARE(server.requests().last().header("Cookie"), QByteArray());
    QTRY_VERIFY(workerManager.isNull());
    QVERIFY(HttpRequest::threadManager());
    jar->dropCookiesOf(u"127.0.0.1"_s);
}

void TestSupport::refusedAsTooLargeDropsTheHostsCookies()
{
    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Response login;
    login.body = "in";
    login.headers = {{"Set-Cookie", "session=big; Path=/"}};
    server.serve(u"/login"_s, login);
    server.serve(u"/page"_s, "page");
    TestHttpServer::Response refused;
    refused.status = 431;
    server.serve(u"/full"_s, refused);
    auto *jar = qobject_cast<CappedCookieJar *>(HttpRequest::threadManager()->cookieJar());
    QVERIFY(jar);
    jar->dropCookiesOf(u"127.0.0.1"_s);

    QVERIFY(RunRequest(HttpRequest::Method::Get, server.url(u"/login"_s)).ok);
    QVERIFY(!jar->cookiesForUrl(server.url(u"/page"_s)).isEmpty());
    const HttpReply full = RunRequest(HttpRequest::Method::Get, server.url(u"/full"_s));
    QCOMPARE(full.status, 431);
    QCOMPARE(server.requests().last().header("Cookie"), QByteArray("session=big"));

    // The cookies that made the request too large are gone: the next one goes through bare.
    QVERIFY(jar->cookiesForUrl(server.url(u"/page"_s)).isEmpty());
    QVERIFY(RunRequest(HttpRequest::Method::Get, server.url(u"/page"_s)).ok);
    QCOMPARE(server.requests().last().header("Cookie"), QByteArray());
}

void TestSupport::requestMayGoInItsOwnEnd_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("error"); // the beginning of the error text; empty when ok

    QTest::newRow("answer") << u"answer"_s << QString();
    QTest::newRow("deadline") << u"deadline"_s << u"请求超时"_s;
    QTest::newRow("read time-out") << u"stall"_s << u"读取超时"_s;
    QTest::newRow("announced too large") << u"announced"_s << u"应答过大"_s;
    QTest::newRow("streamed too large") << u"streamed"_s << u"应答过大"_s;
    QTest::newRow("aborted") << u"abort"_s << HttpRequest::canceledText();
    QTest::newRow("refused address") << u"refused"_s << u"不是 http"_s;
}

// Whoever hears a request's end may delete it there, however it ended.
void TestSupport::requestMayGoInItsOwnEnd()
{
    QFETCH(QString, ending);
    QFETCH(QString, error);

    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Response answer;
    answer.body = QByteArray(4000, 'b');
    if (ending == u"deadline") {
        answer.chunkSize = 1;
        answer.chunkDelayMs = 20;
    } else if (ending == u"stall") {
        answer.delayMs = 5000;
    } else if (ending == u"announced") {
        answer.announcedLength = 1 << 20;
    } else if (ending == u"streamed") {
        answer.endless = true;
        answer.chunkSize = 4000;
    } else if (ending == u"abort") {
        answer.delayMs = 5000;
    }
    server.serve(u"/x"_s, answer);

    HttpOptions options;
    options.readTimeoutMs = 300;
    options.totalTimeoutMs = ending == u"deadline" ? 300 : 0;
    options.maxBodySize = 64 * 1024;
    const QUrl url = ending == u"refused" ? QUrl(u"file:///etc/hostname"_s) : server.url(u"/x"_s);
    auto *request = new HttpRequest(HttpRequest::Method::Get, url, options);
    QPointer<HttpRequest> alive = request;
    HttpReply heard;
    bool ended = false;
    connect(request, &HttpRequest::finished, this, [&] {
        heard = request->reply();
        ended = true;
        delete request;
    });
    request->start();
    if (ending == u"abort") {
        QTRY_COMPARE(server.requests().size(), 1);
        request->abort();
    }
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    QVERIFY(!alive);
    QCOMPARE(heard.ok, error.isEmpty());
    QVERIFY2(heard.errorText.startsWith(error), qPrintable(heard.errorText));
    // The thread goes on and its manager still serves.
    QTest::qWait(100);
    server.serve(u"/quick"_s, "quick");
    QVERIFY(RunRequest(HttpRequest::Method::Get, server.url(u"/quick"_s)).ok);
}

// A Cookie header the caller gives goes with the cookies the thread's jar holds for the host:
// neither takes the other's place, and a name is sent once, with the caller's value.
void TestSupport::givenCookieGoesBesideTheJars()
{
    TestHttpServer server;
    QVERIFY(server.start());
    TestHttpServer::Response setting;
    setting.body = "set";
    setting.headers = {{"Set-Cookie", "own=jar; Path=/"}, {"Set-Cookie", "both=jar; Path=/"}};
    server.serve(u"/set"_s, setting);
    server.serve(u"/page"_s, "page");
    QVERIFY(RunRequest(HttpRequest::Method::Get, server.url(u"/set"_s)).ok);

    HttpOptions options;
    options.headers = {{"Cookie", "given=1; both=given"}};
    QVERIFY(RunRequest(HttpRequest::Method::Get, server.url(u"/page"_s), options).ok);
    QByteArrayList sent = server.requests().last().header("Cookie").split(';');
    for (QByteArray &pair : sent)
        pair = pair.trimmed();
    std::sort(sent.begin(), sent.end());
    QCOMPARE(sent, (QByteArrayList{"both=given", "given=1", "own=jar"}));

    // Without one, the jar's go as they are.
    QVERIFY(RunRequest(HttpRequest::Method::Get, server.url(u"/page"_s)).ok);
    QVERIFY(!server.requests().last().header("Cookie").contains("given"));
    QVERIFY(server.requests().last().header("Cookie").contains("own=jar"));
    HttpRequest::threadManager()->setCookieJar(new CappedCookieJar);
}

// A followed redirect keeps the cookies given for the host while it stays there; another host
// gets none of them.
void TestSupport::givenCookieStaysWithItsHost()
{
    TestHttpServer first;
    TestHttpServer other;
    QVERIFY(first.start());
    QVERIFY(other.start());
    other.serve(u"/landing"_s, "landing");
    first.redirect(u"/start"_s, u"/old"_s);
    first.redirect(u"/old"_s,
                   u"http://localhost:"_s + QString::number(other.port()) + u"/landing"_s);

    HttpOptions options;
    options.followRedirects = true;
    options.headers = {{"Cookie", "given=secret"}};
    const HttpReply reply = RunRequest(HttpRequest::Method::Get, first.url(u"/start"_s), options);
    QVERIFY2(reply.ok, qPrintable(reply.errorText));
    QCOMPARE(reply.body, QByteArray("landing"));
    // The same host has them on every hop (Qt may send one again on a connection the server
    // closed).
    QVERIFY(first.requests().size() >= 2);
    for (const TestHttpServer::Request &request : first.requests())
        QCOMPARE(request.header("Cookie"), QByteArray("given=secret"));
    QVERIFY(!other.requests().isEmpty());
    for (const TestHttpServer::Request &request : other.requests())
        QCOMPARE(request.header("Cookie"), QByteArray());
}

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"
