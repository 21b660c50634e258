#include "layercheck.h"
#include "readwholefile.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString SourceRoot = QStringLiteral(ORVANE_SOURCE_DIR "/src");

QString qtHeaders()
{
    return QLibraryInfo::path(QLibraryInfo::HeadersPath);
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT

private slots:
    void sourceTreeFollowsTheLayers();
    void checkerFindsEachKindOfBreak_data();
    void checkerFindsEachKindOfBreak();
};

void TestLayers::sourceTreeFollowsTheLayers()
{
    const QString rules = QString::fromUtf8(ReadWholeFile(SourceRoot + u"/layers.txt"_s));
    QVERIFY(!rules.isEmpty());
    const QStringList core =
        CoreSources(QString::fromUtf8(ReadWholeFile(SourceRoot + u"/CMakeLists.txt"_s)), rules);
    // The support routines and the store are core, whichever library holds them.
    QVERIFY(core.contains(u"support/textroutines.cpp"_s));
    QVERIFY(core.contains(u"store/options.cpp"_s));
    const QStringList broken = CheckLayers(SourceRoot, rules, core, qtHeaders());
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
}

void TestLayers::checkerFindsEachKindOfBreak_data()
{
    QTest::addColumn<QString>("file");    // written into a tree of the real folders
    QTest::addColumn<QString>("include"); // its one include line
    QTest::addColumn<QString>("finding"); // part of the report, empty when allowed

    QTest::newRow("store includes shell")
        << u"store/a.cpp"_s << u"#include \"shell/b.h\""_s << u"store may not include shell"_s;
    QTest::newRow("download includes sources")
        << u"download/a.cpp"_s << u"#include \"sources/b.h\""_s
        << u"download may not include sources"_s;
    QTest::newRow("updater includes the store")
        << u"updater/a.cpp"_s << u"#include \"store/b.h\""_s << u"updater may not include store"_s;
    QTest::newRow("support includes the store")
        << u"support/a.cpp"_s << u"#include \"store/b.h\""_s << u"support may not include store"_s;
    QTest::newRow("source list includes shell")
        << u"sourcelist/a.cpp"_s << u"#include \"shell/b.h\""_s
        << u"sourcelist may not include shell"_s;
    QTest::newRow("GUI base includes the source list")
        << u"guibase/a.cpp"_s << u"#include \"sourcelist/b.h\""_s
        << u"guibase may not include sourcelist"_s;
    QTest::newRow("updater uses the GUI base")
        << u"updater/a.cpp"_s << u"#include \"guibase/b.h\""_s << QString();
    QTest::newRow("own folder, short name")
        << u"sourcelist/a.cpp"_s << u"#include \"b.h\""_s << QString();
    QTest::newRow("core includes Widgets")
        << u"support/core.cpp"_s << u"#include <QWidget>"_s << u"the core includes <QWidget>"_s;
    QTest::newRow("core includes a window's header")
        << u"sources/core.cpp"_s << u"#include \"guibase/b.h\""_s
        << u"the core includes guibase/b.h, which is not in the core"_s;
    QTest::newRow("core includes the core")
        << u"sources/core.cpp"_s << u"#include \"store/b.h\""_s << QString();
    QTest::newRow("window code includes Widgets")
        << u"shell/a.cpp"_s << u"#include <QWidget>"_s << QString();
    QTest::newRow("window of another folder")
        << u"shell/a.cpp"_s << u"#include \"sourcelist/tfrmx.h\""_s
        << u"only the main window includes the window"_s;
    QTest::newRow("main window opens a dialog")
        << u"shell/tfrmfromdownload.cpp"_s << u"#include \"sourcelist/tfrmx.h\""_s << QString();
}

void TestLayers::checkerFindsEachKindOfBreak()
{
    QFETCH(QString, file);
    QFETCH(QString, include);
    QFETCH(QString, finding);

    QTemporaryDir dir;
    const QDir root(dir.path());
    for (const QString &target : {u"shell/b.h"_s, u"sources/b.h"_s, u"store/b.h"_s,
                                  u"sourcelist/b.h"_s, u"sourcelist/tfrmx.h"_s, u"guibase/b.h"_s}) {
        QVERIFY(root.mkpath(QFileInfo(target).path()));
        QFile header(root.filePath(target));
        QVERIFY(header.open(QIODevice::WriteOnly));
    }
    QVERIFY(root.mkpath(QFileInfo(file).path()));
    QFile source(root.filePath(file));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("// a source\n" + include.toUtf8() + '\n');
    source.close();

    const QStringList broken =
        CheckLayers(dir.path(), QString::fromUtf8(ReadWholeFile(SourceRoot + u"/layers.txt"_s)),
                    {u"support/core.cpp"_s, u"sources/core.cpp"_s, u"store/b.h"_s}, qtHeaders());
    if (finding.isEmpty()) {
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
    } else {
        QCOMPARE(broken.size(), 1);
        QVERIFY2(broken.first().startsWith(file + u":2: "_s), qPrintable(broken.first()));
        QVERIFY2(broken.first().contains(finding), qPrintable(broken.first()));
    }
}

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
