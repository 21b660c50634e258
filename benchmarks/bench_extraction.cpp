// The extraction of large answers: a description with 80 000 picture addresses pointed at
// their local copies, and an item with 200 000 SKUs turned into its SKU and alias texts; each
// also at a quarter of that size, so that the growth with the size shows.
#include "download/descriptionrewrite.h"
#include "download/itemextraction.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Each picture as the relay escapes it, among a little text.
QString descriptionWithPictures(int pictures)
{
    // Each %1 is replaced by the same i, so every picture has its own number in its text, folder
    // and file name, and no two of the addresses are alike.
    QString description;
    for (int i = 0; i < pictures; ++i)
        description += QStringLiteral("&lt;p&gt;第%1张&lt;img src=&quot;http://img.example/d/%1/"
                                      "pic%1.jpg&quot;&gt;&lt;/p&gt;")
                           .arg(i);
    return description;
}

// An item answer as the relay gives it, its values in tag order, with `skus` SKUs.
QString answerWithSkus(int skus)
{
    // Only the SKU list grows with the argument; the item values before and after it stay fixed.
    QString answer = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>"
        "<approve_status>onsale</approve_status><auction_point>5</auction_point>"
        "<cid>50000671</cid><desc>&lt;p&gt;纯棉T恤&lt;/p&gt;</desc><ems_fee>20.00</ems_fee>"
        "<freight_payer>seller</freight_payer><has_invoice>false</has_invoice>"
        "<input_pids>20000</input_pids><input_str>自有品牌</input_str>"
        "<list_time>2013-12-20 09:05:07</list_time><location><city>杭州</city>"
        "<state>浙江</state></location><nick>某某旗舰店</nick><num>30</num>"
        "<num_iid>1</num_iid><outer_id>TX-2013</outer_id><post_fee>10.00</post_fee>"
        "<price>9.50</price><props>1627207:28341</props><skus list=\"true\">");
    // Each SKU uses i for its outer id, price, property, alias and id, and i % 50 for its
    // quantity, so SKU 0 gives price 0.00, quantity 0 and outer id A-0.
    for (int i = 0; i < skus; ++i)
        answer += QStringLiteral("<sku><outer_id>A-%1</outer_id><price>%1.00</price>"
                                 "<properties>1627207:%1</properties>"
                                 "<properties_name>1627207:%1:颜色分类:黑色</properties_name>"
                                 "<property_alias>1627207:%1:颜色%1</property_alias>"
                                 "<quantity>%2</quantity><sku_id>%1</sku_id></sku>")
                      .arg(i)
                      .arg(i % 50);
    answer += QStringLiteral("</skus><stuff_status>new</stuff_status><title>纯棉短袖T恤</title>"
                             "<type>fixed</type><valid_thru>7</valid_thru></item>"
                             "</item_get_response>");
    return answer;
}

void BM_RewriteDescription(benchmark::State &state)
{
    // The argument comes from the registration below: 20000 or 80000 pictures.
    const int pictures = int(state.range(0));
    // The description is built once, outside the timed loop, so only the rewrite is measured.
    const QString description = descriptionWithPictures(pictures);
    QTemporaryDir dir;
    // The folder lies inside a temporary directory that is removed when the benchmark returns.
    const QString descFolder = dir.filePath(QStringLiteral("pkg_DESC"));
    for (auto _ : state) {
        const RewrittenDescription result = RewriteDescription(description, descFolder, true, true);
        // Every picture address must be listed in the job, and none may remain in the text; any
        // other result marks the run as an error.
        if (result.job.UrlList.size() != pictures ||
            result.text.contains(QStringLiteral("http://img.example")))
            state.SkipWithError("unexpected description");
        // Using the result keeps the rewrite from being optimised away.
        benchmark::DoNotOptimize(result.text.size());
    }
    // Items are the pictures, so the report gives pictures a second, comparable between both
    // sizes.
    state.SetItemsProcessed(state.iterations() * pictures);
}

void BM_SkuTexts(benchmark::State &state)
{
    const int skus = int(state.range(0));
    const QString answer = answerWithSkus(skus);
    // For 200000 SKUs this is "199999".
    const QString last = QString::number(skus - 1);
    for (auto _ : state) {
        const SkuTexts texts = ReadSkuTexts(answer, false, QString());
        // SKU 0 yields "0.00:0:A-0:1627207:0;" as the start of the SKU text, and the last SKU's
        // properties end it; the check expects the last SKU's alias first, for example
        // "1627207:199999:颜色199999;".
        if (!texts.skuProps.startsWith(QStringLiteral("0.00:0:A-0:1627207:0;")) ||
            !texts.skuProps.endsWith(QStringLiteral(":1627207:") + last + u';') ||
            !texts.propAlias.startsWith(QStringLiteral("1627207:") + last +
                                        QStringLiteral(":颜色") + last + u';'))
            state.SkipWithError("unexpected SKU text");
        benchmark::DoNotOptimize(texts.propAlias.size());
    }
    state.SetItemsProcessed(state.iterations() * skus);
}

// The whole extraction of that answer, for comparison: every other value is a search of the
// whole answer too.
void BM_ExtractItemWithSkus(benchmark::State &state)
{
    // All input folders lie in this temporary directory, which is removed when the benchmark
    // returns.
    QTemporaryDir dir;
    ExtractionInput input;
    const int skus = int(state.range(0));
    input.Response = answerWithSkus(skus);
    input.DescLocal = false;
    input.PictureFolder = dir.filePath(QStringLiteral("pkg"));
    input.DescFolder = dir.filePath(QStringLiteral("pkg_DESC"));
    // For 200000 SKUs this is ":1627207:199999;".
    const QString lastSku = QStringLiteral(":1627207:") + QString::number(skus - 1) + u';';
    for (auto _ : state) {
        const ItemExtraction result = ProcessXML_Source(input);
        // Only the SKU column is checked; the other values serve as load.
        if (!result.record[PackageColumn::SkuProps].endsWith(lastSku))
            state.SkipWithError("unexpected SKU text");
        benchmark::DoNotOptimize(result.ItemLine.size());
    }
    state.SetItemsProcessed(state.iterations() * skus);
}

} // namespace

// A fixed count of 5 rounds at wall-clock time; 20000 is a quarter of the full size.
BENCHMARK(BM_RewriteDescription)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_SkuTexts)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
// Only the full size, with 3 rounds, since each round searches the whole answer for every value.
BENCHMARK(BM_ExtractItemWithSkus)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

int main(int argc, char **argv)
{
    // The application object exists for the whole run, before any benchmark uses Qt.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
