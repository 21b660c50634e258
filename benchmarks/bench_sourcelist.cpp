// Loading 100 000 source rows into the main window's list (no filter) and sorting them by
// 总销量 and by 宝贝名称, with the peak memory of the process once they are shown.
#include "shell/tfrmfromdownload.h"
#include "sourcelist/sourcelistmodel.h"
#include "sourcelist/sourcelistpage.h"
#include "store/tadomain.h"

#include <QApplication>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <functional>
#include <memory>

namespace {

constexpr int StoredRows = 100000;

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
        query.exec(QStringLiteral("insert into TB_Groups(GroupName,Tag) values ('店铺',0)"));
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

        MainWindowSetup setup;
        setup.db = db;
        setup.programFolder = folder;
        setup.version = QStringLiteral("1.0.0.0");
        setup.settings.MakerSite = QStringLiteral("127.0.0.1:1"); // refused at once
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

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_LoadList(benchmark::State &state)
{
    Scenario &s = scenario();
    for (auto _ : state) {
        LoadWith(s, [&] { s.window->RefreshData(); });
        QCoreApplication::processEvents(); // lay out and paint the view
    }
    if (s.window->listModel()->rowCount() != StoredRows)
        state.SkipWithError("not every row loaded");
    state.counters["rows"] = s.window->listModel()->rowCount();
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_Sort(benchmark::State &state)
{
    Scenario &s = scenario();
    const auto column = SourceColumn(state.range(0));
    bool ascending = false;
    for (auto _ : state) {
        s.window->listModel()->sortRows(column, ascending);
        QCoreApplication::processEvents();
        ascending = !ascending;
    }
    state.counters["peak_MB"] = peakMegabytes();
}

} // namespace

BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// 总销量, then 宝贝名称.
BENCHMARK(BM_Sort)
    ->Arg(SaleNumColumn)
    ->Arg(TitleColumn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
