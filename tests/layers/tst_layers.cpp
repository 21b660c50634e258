/*
 * Qt Test cases for the layer and event-loop checkers. Two cases run the checkers over the real
 * source tree and demand no findings. The two data-driven cases write one small source file (and,
 * for event loops, optionally its header) into a temporary tree, run the checker there, and expect
 * either exactly one finding on the file's second line or none. Every written source starts with a
 * comment line, so the reported line number is checked against a value other than 1.
 */
#include "eventloopcheck.h"
#include "layercheck.h"
#include "readwholefile.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// ORVANE_SOURCE_DIR must expand to a string literal, since it is joined to "/src" by literal
// concatenation. Every checked path is relative to this root.
const QString SourceRoot = QStringLiteral(ORVANE_SOURCE_DIR "/src");

// The Qt headers folder, with one folder per module, which CheckLayers searches to learn which
// module a bare <QWidget> belongs to.
QString qtHeaders()
{
    return QLibraryInfo::path(QLibraryInfo::HeadersPath);
}

// Where an event loop may run inside another: the prompt seam, whose message boxes, input
// boxes, file dialogs and modal dialogs every question of the program goes through, and the
// programs' main(), with the application's own loop. Every other window is opened with open()
// or show() and goes on in a handler.
const QStringList EventLoopsAllowed = {u"guibase/widgetprompt.cpp"_s, u"shell/programstart.cpp"_s,
                                       u"updater/main.cpp"_s};

} // namespace

// Each private slot is a test; a slot ending in _data fills the table that QTest runs its namesake
// with, once per row.
class TestLayers : public QObject
{
    Q_OBJECT

private slots:
    void sourceTreeFollowsTheLayers();
    void checkerFindsEachKindOfBreak_data();
    void checkerFindsEachKindOfBreak();
    void sourceTreeRunsNoNestedEventLoop();
    void eventLoopCheckFindsEachKind_data();
    void eventLoopCheckFindsEachKind();
};

void TestLayers::sourceTreeFollowsTheLayers()
{
    // Failing on empty rules gives a plain message when layers.txt yields no text, instead of the
    // flood of folder findings that an empty folder table would cause.
    const QString rules = QString::fromUtf8(ReadWholeFile(SourceRoot + u"/layers.txt"_s));
    QVERIFY(!rules.isEmpty());
    const QStringList core =
        CoreSources(QString::fromUtf8(ReadWholeFile(SourceRoot + u"/CMakeLists.txt"_s)), rules);
    // The support routines and the store are core, whichever library holds them.
    QVERIFY(core.contains(u"support/textroutines.cpp"_s));
    // These checks also prove that the add_library parsing found files. With an empty core list,
    // every core check would be skipped, and the test could pass with nothing checked.
    QVERIFY(core.contains(u"store/options.cpp"_s));
    const QStringList broken = CheckLayers(SourceRoot, rules, core, qtHeaders());
    // The failure message lists each finding on its own line.
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
}

void TestLayers::checkerFindsEachKindOfBreak_data()
{
    QTest::addColumn<QString>("file");    // written into a tree of the real folders
    QTest::addColumn<QString>("include"); // its one include line
    QTest::addColumn<QString>("finding"); // part of the report, empty when allowed

    // The rows read the real layers.txt, so they also pin down its folder table. For example,
    // store may not include shell, while updater may include guibase.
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
    // Angle-bracket rows resolve against the real Qt headers. <QWidget> is reported from a core
    // file, but the same include from shell/a.cpp, which is not core, passes.
    QTest::newRow("core includes Widgets")
        << u"support/core.cpp"_s << u"#include <QWidget>"_s << u"the core includes <QWidget>"_s;
    // sources/core.cpp is core while guibase/b.h is not; the next row includes store/b.h, which
    // the test below lists as core, so it passes.
    QTest::newRow("core includes a window's header")
        << u"sources/core.cpp"_s << u"#include \"guibase/b.h\""_s
        << u"the core includes guibase/b.h, which is not in the core"_s;
    QTest::newRow("core includes the core")
        << u"sources/core.cpp"_s << u"#include \"store/b.h\""_s << QString();
    QTest::newRow("window code includes Widgets")
        << u"shell/a.cpp"_s << u"#include <QWidget>"_s << QString();
    // A tfrm header included from another folder is reported. The next row passes only because
    // layers.txt names shell/tfrmfromdownload.cpp among the window includers.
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
    // Every include target is created as an empty file, because CheckLayers ignores a quoted
    // include whose target does not exist. Each QFile closes when it goes out of scope.
    for (const QString &target : {u"shell/b.h"_s, u"sources/b.h"_s, u"store/b.h"_s,
                                  u"sourcelist/b.h"_s, u"sourcelist/tfrmx.h"_s, u"guibase/b.h"_s}) {
        QVERIFY(root.mkpath(QFileInfo(target).path()));
        QFile header(root.filePath(target));
        QVERIFY(header.open(QIODevice::WriteOnly));
    }
    QVERIFY(root.mkpath(QFileInfo(file).path()));
    QFile source(root.filePath(file));
    QVERIFY(source.open(QIODevice::WriteOnly));
    // The comment fills the first line, so the include sits on the second, the number each report
    // must carry.
    source.write("// a source\n" + include.toUtf8() + '\n');
    source.close();

    // store/b.h is listed as core so the "core includes the core" row has a core target. The real
    // Qt headers let <QWidget> be traced to its module.
    const QStringList broken =
        CheckLayers(dir.path(), QString::fromUtf8(ReadWholeFile(SourceRoot + u"/layers.txt"_s)),
                    {u"support/core.cpp"_s, u"sources/core.cpp"_s, u"store/b.h"_s}, qtHeaders());
    if (finding.isEmpty()) {
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
    } else {
        // A breaking row must give exactly one report, so an include that also broke a second rule
        // would fail the row.
        QCOMPARE(broken.size(), 1);
        QVERIFY2(broken.first().startsWith(file + u":2: "_s), qPrintable(broken.first()));
        QVERIFY2(broken.first().contains(finding), qPrintable(broken.first()));
    }
}

void TestLayers::sourceTreeRunsNoNestedEventLoop()
{
    // The check sees the tree: the programs' own loops are there, and allowed.
    const QString main =
        CodeOnly(QString::fromUtf8(ReadWholeFile(SourceRoot + u"/shell/programstart.cpp"_s)));
    QVERIFY(main.contains(u"exec()"_s));
    const QStringList found = CheckEventLoops(SourceRoot, EventLoopsAllowed);
    // The leading newline starts the first finding on its own line in the failure output.
    QVERIFY2(found.isEmpty(), qPrintable(u"\n"_s + found.join(u'\n')));
}

void TestLayers::eventLoopCheckFindsEachKind_data()
{
    QTest::addColumn<QString>("file");    // its first line is a comment
    QTest::addColumn<QString>("code");    // its second line on
    QTest::addColumn<QString>("header");  // the header of the same name, when not empty
    QTest::addColumn<QString>("finding"); // part of the one report, at line 2; empty: none

    // The rows cover each kind of finding and each reason a call is let through: blanked comments
    // and strings, a query declared in the file, as a parameter or in the header, and the allowed
    // files.
    QTest::newRow("a loop of its own")
        << u"support/a.cpp"_s << u"QEventLoop loop;"_s << QString() << u"QEventLoop runs"_s;
    QTest::newRow("pending events run in place")
        << u"shell/a.cpp"_s << u"QCoreApplication::processEvents();"_s << QString()
        << u"processEvents runs"_s;
    QTest::newRow("a dialog's exec")
        << u"sources/a.cpp"_s << u"return dialog->exec() == QDialog::Accepted;"_s << QString()
        << u"dialog->exec()"_s;
    // A bare exec( has no receiver, so the report after "file:2: " begins with exec().
    QTest::newRow("a dialog's own exec")
        << u"shell/a.cpp"_s << u"const int result = exec();"_s << QString() << u": exec()"_s;
    QTest::newRow("a context menu's exec")
        << u"guibase/a.cpp"_s << u"menu.exec(event->globalPos());"_s << QString()
        << u"menu.exec()"_s;
    // A qualified call is reported with its class, since a name ending in :: is never a query.
    QTest::newRow("the application's loop outside main")
        << u"shell/a.cpp"_s << u"return QApplication::exec();"_s << QString()
        << u"QApplication::exec()"_s;
    QTest::newRow("a static message box")
        << u"download/a.cpp"_s << u"QMessageBox::warning(this, caption, text);"_s << QString()
        << u"QMessageBox::warning"_s;
    QTest::newRow("a query runs its statement")
        << u"store/a.cpp"_s << u"QSqlQuery query(db);\nif (!query.exec()) return;"_s << QString()
        << QString();
    QTest::newRow("a query passed in runs a statement text")
        << u"store/a.cpp"_s << u"bool run(QSqlQuery &query)\n{ return query.exec(text); }"_s
        << QString() << QString();
    // The header column is written as sources/a.h, where CheckEventLoops looks for the member's
    // declaration.
    QTest::newRow("a query member of the class") << u"sources/a.cpp"_s << u"if (!m_insert.exec())"_s
                                                 << u"QSqlQuery m_insert;"_s << QString();
    // Every would-be match sits in a block comment, a string or a line comment, so CodeOnly blanks
    // it all.
    QTest::newRow("comments and strings")
        << u"shell/a.cpp"_s
        << u"/* QEventLoop */ const char *a = \"processEvents\"; // dialog.exec();"_s << QString()
        << QString();
    QTest::newRow("the prompt seam's modal box")
        << u"guibase/widgetprompt.cpp"_s << u"switch (box.exec()) {"_s << QString() << QString();
    QTest::newRow("the program's start")
        << u"shell/programstart.cpp"_s << u"const int code = app.exec();"_s << QString()
        << QString();
    // updater/main.cpp is an allowed file, yet its QEventLoop is still reported, because the
    // allowance covers only exec and the dialog functions.
    QTest::newRow("a loop of its own in main")
        << u"updater/main.cpp"_s << u"QEventLoop wait;"_s << QString() << u"QEventLoop runs"_s;
    // shell/tfrmfromdownload.cpp is not an allowed file, so a member dialog's exec is reported,
    // "->" included.
    QTest::newRow("a modal dialog outside the prompt seam")
        << u"shell/tfrmfromdownload.cpp"_s << u"m_about->exec();"_s << QString()
        << u"m_about->exec()"_s;
}

void TestLayers::eventLoopCheckFindsEachKind()
{
    QFETCH(QString, file);
    QFETCH(QString, code);
    QFETCH(QString, header);
    QFETCH(QString, finding);

    QTemporaryDir dir;
    const QDir root(dir.path());
    // The folders follow the row's path, since the allowed list and the report both use paths
    // relative to the root.
    QVERIFY(root.mkpath(QFileInfo(file).path()));
    QFile source(root.filePath(file));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("// a source\n" + code.toUtf8() + '\n');
    source.close();
    if (!header.isEmpty()) {
        // chopped(4) drops ".cpp", giving the same path that CheckEventLoops builds from the
        // folder and base name.
        QFile declarations(root.filePath(file.chopped(4) + u".h"_s));
        QVERIFY(declarations.open(QIODevice::WriteOnly));
        declarations.write(header.toUtf8());
    }

    // The real allowed list is used, so the rows also test which of its files it lets through.
    const QStringList found = CheckEventLoops(dir.path(), EventLoopsAllowed);
    if (finding.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    } else {
        QCOMPARE(found.size(), 1);
        QVERIFY2(found.first().startsWith(file + u":2: "_s), qPrintable(found.first()));
        QVERIFY2(found.first().contains(finding), qPrintable(found.first()));
    }
}

// Runs the tests under a QCoreApplication. The moc output for the Q_OBJECT class declared in this
// file is included below.
QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
