// Reading the item ids of a package before an append that leaves out the items it holds: a 5.6
// package of 100 000 item lines (about 100 MB), and one of a quarter of that, so that the
// growth with the size shows. Each line carries a description with quotes, a TAB and line
// breaks inside its quotes, as the writer leaves them.
#include "download/packageids.h"
#include "download/packagelayout.h"
#include "support/unicodefile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace {

QString itemLine(int id)
{
    ItemRecord record;
    record[PackageColumn::Title] = QStringLiteral("纯棉短袖T恤 %1 号").arg(id);
    record[PackageColumn::Cid] = QStringLiteral("50000671");
    record[PackageColumn::LocationState] = QStringLiteral("浙江");
    record[PackageColumn::LocationCity] = QStringLiteral("杭州");
    record[PackageColumn::Price] = QStringLiteral("9.50");
    record[PackageColumn::Num] = QStringLiteral("30");
    record[PackageColumn::Description] =
        QStringLiteral("<p style=\"\"color:red\"\">纯棉\t舒适</p>\r\n<p><img src=\"\"FILE:///D:/"
                       "pkg_DESC/%1_1.jpg\"\"><img src=\"\"FILE:///D:/pkg_DESC/%1_2.jpg\"\"></p>"
                       "\r\n<p>尺码表: S M L XL XXL, 洗涤说明: 手洗, 不可漂白, 低温熨烫.</p>")
            .arg(id);
    record[PackageColumn::CateProps] = QStringLiteral("1627207:28341;20509:28314;20509:28315;");
    record[PackageColumn::Picture] = QStringLiteral(
        "0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a:1:0:|;1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d:1:1:|;");
    record[PackageColumn::SkuProps] = QStringLiteral("9.50:10::1627207:28341;20509:28314;");
    record[PackageColumn::OuterId] = QStringLiteral("TX-%1").arg(id);
    record[PackageColumn::NumId] = QString::number(520000000000LL + id);
    record[PackageColumn::PropAlias] = QStringLiteral("1627207:28341:黑色;");
    return BuildItemLine(record, PackageFormat::V56)
        .replace(QString::fromUtf16(ItemLineMarker), QStringLiteral("\t"));
}

// The package of `lines` item lines, written once for the whole program.
QString packageOf(int lines)
{
    static QTemporaryDir dir;
    static std::map<int, QString> packages;
    if (const auto found = packages.find(lines); found != packages.end())
        return found->second;
    QString text = PackageHeader(PackageFormat::V56);
    for (int id = 0; id < lines; ++id)
        text += QStringLiteral("\r\n") + itemLine(id);
    const QString path = dir.filePath(QStringLiteral("package_%1.csv").arg(lines));
    if (!WriteUnicodeFile(path, text, true).isEmpty())
        qFatal("cannot write the package");
    packages.emplace(lines, path);
    return path;
}

void BM_ReadPackageIds(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const QString package = packageOf(lines);
    const QString last = QString::number(520000000000LL + lines - 1);
    for (auto _ : state) {
        const PackageIds read = ReadPackageIds(package);
        if (!read.error.isEmpty() || read.ids.size() != lines || !read.ids.contains(last))
            state.SkipWithError("unexpected ids");
        benchmark::DoNotOptimize(read.ids.size());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

} // namespace

BENCHMARK(BM_ReadPackageIds)
    ->Arg(25000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
