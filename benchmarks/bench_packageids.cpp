// Reading the item ids of a package before an append that leaves out the items it holds: a 5.6
// package of 100 000 item lines (about 100 MB), and one of a quarter of that, so that the
// growth with the size shows. Each line carries a description with quotes, a TAB and line
// breaks inside its quotes, as the writer leaves them. Real descriptions run to 5-30 KB: the
// second benchmark reads packages of 10 000 and 20 000 lines with descriptions of 10 000
// characters (about 200 and 400 MB) and reports the bytes read a second.
#include "download/packageids.h"
#include "download/packagelayout.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace {

QString itemLine(int id, const QString &description = {})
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
            .arg(id) +
        description;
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

// About `characters` of a real description: paragraphs, tables and pictures with their
// attributes in pairs of quotes, TABs and line breaks.
QString longDescription(int characters)
{
    const QString block = QStringLiteral(
        "<p style=\"\"margin:0;padding:0\"\"><span style=\"\"font-size:14px\"\">面料: 100%棉, "
        "手感柔软,\t透气舒适.</span></p>\r\n<table width=\"\"750\"\"><tr><td align=\"\"center\"\">"
        "尺码</td><td>S</td><td>M</td></tr></table>\n<img src=\"\"FILE:///D:/pkg_DESC/a.jpg\"\" "
        "alt=\"\"\"\" />\r\n");
    QString text;
    text.reserve(characters + block.size());
    while (text.size() < characters)
        text += block;
    return text;
}

// The package of `lines` item lines with descriptions of `descriptionCharacters` more, written
// once for the whole program, line by line.
QString packageOf(int lines, int descriptionCharacters = 0)
{
    static QTemporaryDir dir;
    static std::map<std::pair<int, int>, QString> packages;
    const std::pair key(lines, descriptionCharacters);
    if (const auto found = packages.find(key); found != packages.end())
        return found->second;
    const QString description = longDescription(descriptionCharacters);
    const QString path =
        dir.filePath(QStringLiteral("package_%1_%2.csv").arg(lines).arg(descriptionCharacters));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the package");
    const auto write = [&file](const QString &text) {
        const auto bytes = qsizetype(text.size() * 2);
        if (file.write(reinterpret_cast<const char *>(text.utf16()), bytes) != bytes)
            qFatal("cannot write the package");
    };
    write(QStringLiteral("\uFEFF") + PackageHeader(PackageFormat::V56));
    for (int id = 0; id < lines; ++id)
        write(QStringLiteral("\r\n") + itemLine(id, description));
    file.close();
    packages.emplace(key, path);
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

void BM_ReadPackageIdsLongDescriptions(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const QString package = packageOf(lines, 10000);
    const qint64 bytes = QFileInfo(package).size();
    const QString last = QString::number(520000000000LL + lines - 1);
    for (auto _ : state) {
        const PackageIds read = ReadPackageIds(package);
        if (!read.error.isEmpty() || read.ids.size() != lines || !read.ids.contains(last))
            state.SkipWithError("unexpected ids");
        benchmark::DoNotOptimize(read.ids.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * lines);
}

} // namespace

BENCHMARK(BM_ReadPackageIdsLongDescriptions)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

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
