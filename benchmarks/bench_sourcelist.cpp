// The main window's list over a store of 100 000 source rows: loading them all (no filter),
// sorting them by every column, and pasting 10 000 new links through the add-links dialog,
// timed from the moment the inserts are done to the rows shown in the list. The peak memory of
// the process is reported once the rows are shown.
#include "guibase/checkedcombobox.h"
#include "guibase/prompt.h"
#include "shell/heapsetup.h"
#include "shell/tfrmfromdownload.h"
#include "sourcelist/sourcelistmodel.h"
#include "sourcelist/sourcelistpage.h"
#include "sources/tfrmformaddurl.h"
#include "store/tadomain.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr int StoredRows = 100000;
constexpr int PastedLinks = 10000;
const QString GroupName = QStringLiteral("店铺");

struct Scenario
{
    QTemporaryDir dir;
    TADOMain module{QStringLiteral("bench")};
    std::unique_ptr<TfrmFromDownload> window;

    Scenario()
    {
        const QString folder = dir.path() + QLatin1Char('/');
        if (!module.DataModuleCreate(folder).isEmpty())
            qFatal("cannot create the store");
        QSqlDatabase db = module.ADOConn();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("insert into TB_Groups(GroupName,Tag) values (?,0)"));
        query.addBindValue(GroupName);
        query.exec();
        db.transaction();
        query.prepare(QStringLiteral("insert into TB_URL(tag,uGroup,num_iid,detail_url,title,"
                                     "SaleNum,SalePrice,remark) select 0,1,?,?,?,?,?,''"));
        for (int i = 1; i <= StoredRows; ++i) {
            const QString id = QString::number(520000000 + i);
            query.addBindValue(id);
            query.addBindValue(QStringLiteral("http://item.taobao.com/item.htm?id=") + id);
            query.addBindValue(
                QStringLiteral("春季新款宝贝标题 %1 号 韩版宽松").arg((i * 7919) % StoredRows));
            query.addBindValue((i * 31) % 5000);
            query.addBindValue(double((i * 13) % 100000) / 100.0);
            query.exec();
        }
        db.commit();

        // The program's heap, as its start prepares it before the main window.
        PrepareHeap();
        MainWindowSetup setup;
        setup.db = db;
        setup.programFolder = folder;
        setup.version = QStringLiteral("1.0.0.0");
        setup.settings.MakerSite = QStringLiteral("127.0.0.1:1"); // refused at once
        // The window's own start (its list load, the tips) would land between the measured
        // loads, clearing the list or being refused at random: it stays out of them.
        setup.loginDelayMs = std::numeric_limits<int>::max();
        setup.tipsDelayMs = std::numeric_limits<int>::max();
        window = std::make_unique<TfrmFromDownload>(setup);
        window->show(); // the rows are measured as shown
        QCoreApplication::processEvents();
    }
};

std::unique_ptr<Scenario> shared;

Scenario &scenario()
{
    if (!shared)
        shared = std::make_unique<Scenario>();
    return *shared;
}

// Runs `action` and the event loop until the list has loaded: a long list loads in steps.
void LoadWith(Scenario &s, const std::function<void()> &action)
{
    QEventLoop loop;
    bool loaded = false;
    const QMetaObject::Connection done =
        QObject::connect(s.window->sourceList(), &SourceListPage::loaded, &loop, [&] {
            loaded = true;
            loop.quit();
        });
    action();
    if (!loaded)
        loop.exec();
    QObject::disconnect(done);
}

// The heap in use: what the rows of the list hold is the difference with an empty list.
double heapMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_LoadList(benchmark::State &state)
{
    Scenario &s = scenario();
    const double startPeak = peakMegabytes();
    s.window->listModel()->clear();
    const double emptyHeap = heapMegabytes();
    for (auto _ : state) {
        LoadWith(s, [&] { s.window->RefreshData(); });
        QCoreApplication::processEvents(); // lay out and paint the view
    }
    state.counters["rows_heap_MB"] = heapMegabytes() - emptyHeap;
    state.counters["start_peak_MB"] = startPeak;
    if (s.window->listModel()->rowCount() != StoredRows)
        state.SkipWithError(QStringLiteral("%1 rows of %2 loaded")
                                .arg(s.window->listModel()->rowCount())
                                .arg(StoredRows)
                                .toStdString()
                                .c_str());
    state.counters["rows"] = s.window->listModel()->rowCount();
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_Sort(benchmark::State &state)
{
    Scenario &s = scenario();
    const auto column = SourceColumn(state.range(0));
    if (s.window->listModel()->rowCount() != StoredRows) // run on its own
        LoadWith(s, [&] { s.window->RefreshData(); });
    bool ascending = false;
    for (auto _ : state) {
        s.window->listModel()->sortRows(column, ascending);
        QCoreApplication::processEvents();
        ascending = !ascending;
    }
    state.SetLabel(SourceListModel::columnCaption(column).toStdString());
    state.counters["peak_MB"] = peakMegabytes();
}

// Answers every question with Yes and notes when it did; any other box is a failure.
class YesPrompt final : public Prompt
{
public:
    Answer message(QWidget *, const QString &, const QString &text, Icon, Buttons buttons) override
    {
        if (buttons == Buttons::Ok) {
            failure = text;
            return Answer::Ok;
        }
        answered.start();
        return Answer::Yes;
    }
    std::optional<QString> input(QWidget *, const QString &, const QString &,
                                 const QString &) override
    {
        return std::nullopt;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return {};
    }

    QElapsedTimer answered;
    QString failure;
};

// 10 000 new links pasted into the dialog of the list's group, the list sorted by 总销量 as a
// seller who looks for the best sellers would have it. The time is from the dialog's close
// after the last insert to the rows shown; the inserts' own time is a counter.
void BM_PasteLinks(benchmark::State &state)
{
    Scenario &s = scenario();
    s.window->sourceList()->GetGroupList(); // run on its own, before the window's start-up did
    s.window->sourceList()
        ->findChild<CheckedComboBox *>(QStringLiteral("_Group"))
        ->setNameChecked(GroupName, true);
    s.window->sourceList()->_RzListViewColumnClick(SaleNumColumn);
    YesPrompt prompt;
    Prompt::install(&prompt);
    QSqlQuery cleanUp(s.module.ADOConn());
    double insertMs = 0;
    double totalMs = 0;
    int round = 0;
    for (auto _ : state) {
        // Back to the stored rows only, each round pasting links the store has not seen.
        LoadWith(s, [&] {
            cleanUp.exec(QStringLiteral("delete from TB_URL where Uniqid>%1").arg(StoredRows));
            s.window->RefreshData();
        });
        QStringList lines;
        for (int i = 1; i <= PastedLinks; ++i)
            lines << QStringLiteral("http://item.taobao.com/item.htm?id=%1,新宝贝 %1,%2,21.00")
                         .arg(600000000 + round * PastedLinks + i)
                         .arg(i % 97);
        ++round;
        s.window->findChild<QAction *>(QStringLiteral("_SearchURL"))->trigger();
        auto *dialog = s.window->findChild<TfrmFormAddURL *>();
        if (!dialog || !dialog->isVisible()) {
            state.SkipWithError("the add-links dialog does not open");
            break;
        }
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("_URL"))
            ->setPlainText(lines.join(QLatin1Char('\n')));
        QCoreApplication::processEvents();

        QElapsedTimer closed;
        const QMetaObject::Connection inserted =
            QObject::connect(dialog, &QDialog::accepted, [&] { closed.start(); });
        LoadWith(s, [&] {
            dialog->findChild<QPushButton *>(QStringLiteral("_StartDownload"))->click();
        });
        QCoreApplication::processEvents(); // lay out and paint the view
        QObject::disconnect(inserted);
        const double afterInserts = double(closed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(afterInserts);
        insertMs += double(prompt.answered.elapsed()) - afterInserts * 1000;
        totalMs += double(prompt.answered.elapsed());
    }
    Prompt::install(nullptr);
    if (!prompt.failure.isEmpty())
        state.SkipWithError(prompt.failure.toStdString().c_str());
    else if (s.window->listModel()->rowCount() != StoredRows + PastedLinks)
        state.SkipWithError("the pasted rows are not listed");
    const double rounds = double(qMax<qint64>(1, state.iterations()));
    state.counters["inserts_ms"] = insertMs / rounds;
    state.counters["yes_to_shown_ms"] = totalMs / rounds;
    state.counters["peak_MB"] = peakMegabytes();
}

} // namespace

BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sort)
    ->DenseRange(StatusColumn, RemarkColumn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseRealTime();
// Last: the dialog brings the browser engine, which the peaks above must not hold.
BENCHMARK(BM_PasteLinks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The dialog's browser engine shares its drawing contexts; this must precede the
    // application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
