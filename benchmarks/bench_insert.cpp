// Inserting pasted links into a store that already holds many rows: 10 000 links, half of them
// stored already, into 100 000 rows, each statement committing on its own.
#include "sources/itemlinks.h"
#include "store/tadomain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

// The store holds the ids 1 to StoredRows.
constexpr int StoredRows = 100000;
constexpr int PastedLinks = 10000;

// Only the shop prefix is used to build the links below.
const ItemLinkPrefixes Prefixes = ItemLinkPrefixes::fromHosts(QStringLiteral("item.taobao.com"),
                                                              QStringLiteral("detail.tmall.com"));

QString itemLink(int id)
{
    // For id 7 this gives the shop prefix, then "7,宝贝标题 7,7,7.50".
    return Prefixes.shop + QString::number(id) +
           QStringLiteral(",宝贝标题 %1,%2,%3.50").arg(id).arg(id % 1000).arg(id % 500);
}

// A program folder whose store holds `StoredRows` rows with the ids 1 to StoredRows.
void fillStore(const QString &programFolder)
{
    // An empty text from DataModuleCreate means the store was opened.
    TADOMain module(QStringLiteral("fill"));
    if (!module.DataModuleCreate(programFolder).isEmpty())
        qFatal("cannot create the store");
    QSqlDatabase db = module.ADOConn();
    // A single transaction around all 100 000 inserts, so the fill commits only once.
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("insert into TB_URL(tag,uGroup,num_iid,detail_url,title) "
                                  "select 0,1,?,?,?"));
    for (int id = 1; id <= StoredRows; ++id) {
        insert.addBindValue(QString::number(id));
        insert.addBindValue(Prefixes.shop + QString::number(id));
        insert.addBindValue(QStringLiteral("宝贝 %1").arg(id));
        insert.exec();
    }
    db.commit();
}

void BM_InsertPastedLinks(benchmark::State &state)
{
    QTemporaryDir base;
    const QString baseFolder = base.path() + QLatin1Char('/');
    fillStore(baseFolder);

    // Even i gives 100000, 99998, down to 80002, all stored; odd i gives 100002 up to 110000, all
    // new: 5000 of each.
    QStringList lines;
    // Half the links are stored already, half are new.
    for (int i = 0; i < PastedLinks; ++i)
        lines.append(itemLink(i % 2 == 0 ? StoredRows - i : StoredRows + 1 + i));

    // Kept outside the loop so closing the store is not timed.
    std::optional<QTemporaryDir> work;
    std::optional<TADOMain> module;
    for (auto _ : state) {
        // The setup is not timed: each round starts from a fresh copy of the filled store, so each
        // round has the same 5000 links to insert.
        state.PauseTiming();
        // The previous store is closed before emplace removes its temporary folder.
        module.reset();
        work.emplace();
        const QString folder = work->path() + QLatin1Char('/');
        // The TBData folder is made before the copy.
        QDir().mkpath(folder + QStringLiteral("TBData"));
        QFile::copy(TADOMain::DatabasePath(baseFolder), TADOMain::DatabasePath(folder));
        module.emplace(QStringLiteral("bench"));
        if (!module->DataModuleCreate(folder).isEmpty())
            qFatal("cannot open the store");
        state.ResumeTiming();

        const InsertResult result =
            InsertSourceLines(module->ADOConn(), lines, InsertVariant::A, 0, 1, Prefixes);
        // Only the 5000 new links may be inserted, with no error text.
        if (result.inserted != PastedLinks / 2 || !result.errorText.isEmpty())
            state.SkipWithError("unexpected insert result");
    }
    // The last copy is closed while its folder still exists.
    module.reset();
    state.SetItemsProcessed(state.iterations() * PastedLinks);
    // A rate counter: the links of all rounds divided by the measured time.
    state.counters["links_per_second"] =
        benchmark::Counter(double(state.iterations() * PastedLinks), benchmark::Counter::kIsRate);
}

} // namespace

// Three rounds at wall-clock time.
BENCHMARK(BM_InsertPastedLinks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
