// The program's start with and without rows: from the process start to the status bar's totals
// reading "当前显示N 项", and the peak memory of the process once the list is painted.
//
// The parent seeds two program folders, one store with no rows and one with 100 000 rows in one
// group, each with a settings file whose maker site, relay and tips point at a closed loopback
// port, so every request of the start is refused at once. Then it starts itself once per
// measurement as a fresh process: the child runs the program's own start (splash, store, main
// window) with the start-up delays the tests use (none). The time runs from just before the
// child is started to the moment the totals are set; the child also tells where the time went
// (program's main entered, main window created) and its peak memory (VmHWM) a moment after the
// list shows. Not part of CTest.
//
// scenario_startup [--runs N] [--rows N]
// scenario_startup --seed FOLDER [--rows N] (only seeds FOLDER/empty and FOLDER/full, for a
//                                            profiler to run the children by hand)
// scenario_startup --child PROGRAM-FOLDER ROWS [dialog] (one start, used by the parent; with
//                   "dialog" it then opens the add-links dialog and tells what that added)

#include "shell/programstart.h"
#include "sourcelist/sourcelistpage.h"
#include "sources/tfrmformaddurl.h"
#include "store/tadomain.h"
#include "support/appsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int DefaultRows = 100000;
constexpr int DefaultRuns = 5;
// How long the child lets the window paint the list before it reads its peak.
constexpr int SettleMs = 300;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// "VmHWM" or "VmRSS" of this process in kB; -1 when unknown.
qint64 statusKb(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The processes this one has started and not yet reaped (the browser engine's helpers).
int childProcesses()
{
    int count = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The fields after the name in parentheses: state, then the parent's id.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && QString::fromLatin1(fields[1]) == self)
            ++count;
    }
    return count;
}

// Opens the add-links dialog over `window` for the store's group and reports, once it has
// settled, the time to open it, the memory it added and the helper processes running.
void openDialogAndReport(TfrmFromDownload &window, const QString &folder)
{
    const qint64 before = statusKb("VmRSS");
    QElapsedTimer opening;
    opening.start();
    if (!TfrmFormAddURL::OpenForGroups(&window, QSqlDatabase::database(u"ADOConn"_s),
                                       LoadAppSettings(folder), {u"店铺"_s}, {}))
        qFatal("the add-links dialog did not open");
    const qint64 openMs = opening.elapsed();
    QTimer::singleShot(1000, &window, [before, openMs] {
        std::printf("dialog_open_ms=%lld\ndialog_rss_added_kb=%lld\ndialog_peak_kb=%lld\n"
                    "dialog_children=%d\n",
                    static_cast<long long>(openMs),
                    static_cast<long long>(statusKb("VmRSS") - before),
                    static_cast<long long>(statusKb("VmHWM")), childProcesses());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

// ---- The child: one start of the program --------------------------------------------------

int runChild(char **argv, qint64 mainNs, bool dialog)
{
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString expected = u"当前显示%1 项"_s.arg(QString::fromLocal8Bit(argv[3]));
    // The application sees the program's name only, as the program's own would.
    int programArgc = 1;
    qint64 windowNs = 0;
    qint64 lastTotalsNs = 0;
    bool reported = false;
    ProgramStart start;
    start.programFolder = folder;
    start.splashDelayMs = 0;
    start.loginDelayMs = 0;
    start.tipsDelayMs = 0;
    start.tipsWaitMs = 0;
    start.windowCreated = [&](TfrmFromDownload &created) {
        windowNs = monotonicNs();
        TfrmFromDownload *window = &created;
        auto *totals = window->findChild<QLabel *>(u"_StatusBar"_s);
        if (!totals)
            qFatal("no totals label");
        // Connected after the label's own connection: the label shows the text already. The
        // totals are shown before the load too; the time is that of the last showing before
        // the load ends.
        QObject::connect(window->sourceList(), &SourceListPage::totalsChanged, window, [&, totals] {
            if (totals->text().contains(expected))
                lastTotalsNs = monotonicNs();
        });
        QObject::connect(
            window->sourceList(), &SourceListPage::loaded, window, [&, window, totals] {
                if (reported || lastTotalsNs == 0 || !totals->text().contains(expected))
                    return;
                reported = true;
                const qint64 totalsNs = lastTotalsNs;
                QTimer::singleShot(SettleMs, window, [&, window, totalsNs] {
                    std::printf("main_ns=%lld\nwindow_ns=%lld\ntotals_ns=%lld\npeak_kb=%lld\n"
                                "rss_kb=%lld\n",
                                static_cast<long long>(mainNs), static_cast<long long>(windowNs),
                                static_cast<long long>(totalsNs),
                                static_cast<long long>(statusKb("VmHWM")),
                                static_cast<long long>(statusKb("VmRSS")));
                    std::fflush(stdout);
                    // For a look at where the memory sits: the mappings as the start leaves them.
                    if (const QString copy = qEnvironmentVariable("SCENARIO_SMAPS");
                        !copy.isEmpty()) {
                        QFile smaps(u"/proc/self/smaps"_s);
                        QFile out(copy);
                        if (smaps.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                            out.write(smaps.readAll());
                    }
                    if (dialog)
                        openDialogAndReport(*window, folder);
                    else
                        QCoreApplication::exit(0);
                });
            });
    };
    return RunProgram(programArgc, argv, start);
}

// ---- The parent: the stores and the measurements -------------------------------------------

bool seedFolder(const QString &folder, int rows)
{
    if (!QDir().mkpath(folder))
        return false;
    AppSettings settings;
    // A closed port: each request of the start is refused at once, the same in both stores.
    settings.MakerSite = u"127.0.0.1:1"_s;
    settings.RelayHost = u"127.0.0.1:1"_s;
    settings.RelayFallbackHost = u"127.0.0.1:1"_s;
    settings.TipsBaseURL = u"http://127.0.0.1:1/"_s;
    if (!SaveAppSettings(folder, settings).isEmpty())
        return false;
    TADOMain module(u"seed"_s + QString::number(rows));
    if (!module.DataModuleCreate(folder).isEmpty())
        return false;
    QSqlDatabase db = module.ADOConn();
    QSqlQuery query(db);
    if (!query.exec(u"insert into TB_Groups(GroupName,Tag) values ('店铺',0)"_s))
        return false;
    db.transaction();
    query.prepare(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice,"
                  "remark) select 0,1,?,?,?,?,?,''"_s);
    for (int i = 1; i <= rows; ++i) {
        const QString id = QString::number(520000000 + i);
        query.addBindValue(id);
        query.addBindValue(u"http://item.taobao.com/item.htm?id="_s + id);
        query.addBindValue(u"春季新款宝贝标题 %1 号 韩版宽松"_s.arg((i * 7919) % rows));
        query.addBindValue((i * 31) % 5000);
        query.addBindValue(double((i * 13) % 100000) / 100.0);
        if (!query.exec())
            return false;
    }
    return db.commit();
}

struct Start
{
    double totalsMs = 0; // process start to the totals
    double mainMs = 0;   // process start to main(): loading and linking the libraries
    double windowMs = 0; // process start to the main window created
    double peakMb = 0;
    double rssMb = 0;
};

// Runs one child with `arguments` and gives the numbers it printed; none when it failed.
std::map<QByteArray, qint64> runChildProcess(const QStringList &arguments, const QString &home,
                                             qint64 *startNs)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"HOME"_s, home); // the default package folder goes there
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    *startNs = monotonicNs();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    std::map<QByteArray, qint64> values;
    if (!child.waitForStarted() || !child.waitForFinished(120000) || child.exitCode() != 0)
        return values;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const qsizetype at = line.indexOf('=');
        if (at > 0)
            values[line.left(at)] = line.mid(at + 1).toLongLong();
    }
    return values;
}

bool startOnce(const QString &folder, int rows, const QString &home, Start &result)
{
    qint64 startNs = 0;
    std::map<QByteArray, qint64> values =
        runChildProcess({u"--child"_s, folder, QString::number(rows)}, home, &startNs);
    if (!values.contains("totals_ns") || !values.contains("peak_kb"))
        return false;
    const auto sinceStart = [&](const char *key) {
        return (values[key] - startNs) / 1e6;
    };
    result.totalsMs = sinceStart("totals_ns");
    result.mainMs = sinceStart("main_ns");
    result.windowMs = sinceStart("window_ns");
    result.peakMb = values["peak_kb"] / 1024.0;
    result.rssMb = values["rss_kb"] / 1024.0;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool seedFolders(const QString &base, int rows)
{
    std::printf("seeding a store of 0 rows and one of %d rows...\n", rows);
    std::fflush(stdout);
    if (!seedFolder(base + u"/empty/"_s, 0) || !seedFolder(base + u"/full/"_s, rows)) {
        std::fprintf(stderr, "cannot seed the stores\n");
        return false;
    }
    return true;
}

int runParent(int runs, int rows)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !seedFolders(dir.path(), rows))
        return 1;
    const QString empty = dir.path() + u"/empty/"_s;
    const QString full = dir.path() + u"/full/"_s;

    struct Case
    {
        const char *name;
        QString folder;
        int rows;
        std::vector<Start> starts;
    };
    std::vector<Case> cases{{"0 rows", empty, 0, {}}, {"rows", full, rows, {}}};
    // One start of each first, not counted: the libraries and the store come into the cache.
    for (int run = -1; run < runs; ++run) {
        for (Case &c : cases) {
            Start start;
            if (!startOnce(c.folder, c.rows, dir.path(), start)) {
                std::fprintf(stderr, "a start of %s did not show its totals\n", c.name);
                return 1;
            }
            if (run >= 0)
                c.starts.push_back(start);
        }
    }

    std::printf("%-12s %10s %10s %10s %10s %10s   (medians of %d starts)\n", "store", "main ms",
                "window ms", "totals ms", "peak MB", "rss MB", runs);
    std::map<const char *, double> totals;
    std::map<const char *, double> peaks;
    for (const Case &c : cases) {
        std::vector<double> mainMs, windowMs, totalsMs, peakMb, rssMb;
        for (const Start &s : c.starts) {
            mainMs.push_back(s.mainMs);
            windowMs.push_back(s.windowMs);
            totalsMs.push_back(s.totalsMs);
            peakMb.push_back(s.peakMb);
            rssMb.push_back(s.rssMb);
        }
        const QByteArray name = c.rows ? QByteArray::number(c.rows) + " rows" : "0 rows";
        std::printf("%-12s %10.0f %10.0f %10.0f %10.1f %10.1f\n", name.constData(), median(mainMs),
                    median(windowMs), median(totalsMs), median(peakMb), median(rssMb));
        totals[c.name] = median(totalsMs);
        peaks[c.name] = median(peakMb);
    }
    std::printf("rows cost %.0f ms beyond the empty start (goal: at most 300 ms); peak %.1f MB "
                "(goal: at most 150 MB)\n",
                totals["rows"] - totals["0 rows"], peaks["rows"]);

    // The add-links dialog opened once the rows show: the browser engine comes with it.
    qint64 startNs = 0;
    std::map<QByteArray, qint64> dialog = runChildProcess(
        {u"--child"_s, full, QString::number(rows), u"dialog"_s}, dir.path(), &startNs);
    if (dialog.contains("dialog_open_ms"))
        std::printf("add-links dialog over the rows: open in %lld ms; a second later %.1f MB "
                    "more, peak %.1f MB, %lld helper processes\n",
                    static_cast<long long>(dialog["dialog_open_ms"]),
                    dialog["dialog_rss_added_kb"] / 1024.0, dialog["dialog_peak_kb"] / 1024.0,
                    static_cast<long long>(dialog["dialog_children"]));
    else
        std::printf("the add-links dialog did not open (as root, set "
                    "QTWEBENGINE_DISABLE_SANDBOX=1)\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 mainNs = monotonicNs();
    if ((argc == 4 || argc == 5) && qstrcmp(argv[1], "--child") == 0)
        return runChild(argv, mainNs, argc == 5 && qstrcmp(argv[4], "dialog") == 0);

    QCoreApplication app(argc, argv);
    int runs = DefaultRuns;
    int rows = DefaultRows;
    QString seedOnly;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--runs") == 0)
            runs = qMax(1, QByteArray(argv[i + 1]).toInt());
        else if (qstrcmp(argv[i], "--rows") == 0)
            rows = qMax(1, QByteArray(argv[i + 1]).toInt());
        else if (qstrcmp(argv[i], "--seed") == 0)
            seedOnly = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (!seedOnly.isEmpty())
        return seedFolders(seedOnly, rows) ? 0 : 1;
    return runParent(runs, rows);
}
