// Filling the add-links dialog's list with N item lines as a listing page's parser hands them
// over, and a whole shop search whose one listing page holds N item links, through the dialog
// and a loopback shop: from the search button to the final question, the list filled with
// every line (this also times the transfer, the parser and the dialog's fixed 100 ms pause
// before the first request).

#include "guibase/prompt.h"
#include "messageprompt.h"
#include "sources/tfrmformaddurl.h"
#include "storefixture.h"
#include "testhttpserver.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Answers the final question with No, so the list stays in the dialog to be counted.
class RefusingPrompt final : public MessagePrompt
{
public:
    Answer message(QWidget *, const QString &, const QString &, Icon, Buttons buttons) override
    {
        ++questions;
        return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    }
    int questions = 0;
};

// One standard listing page of `items` items on one page.
QByteArray ListingPage(int items)
{
    QByteArray page = "<html><body>\n<a title=\"展开或者收缩\">展开或者收缩</a>\n"
                      "<div class=\"search-result\">共搜索到<span> " +
                      QByteArray::number(items) +
                      " </span>个符合条件的商品</div>\n"
                      "<span class=\"page-info\">1/1</span>\n<ul>\n";
    page.reserve(page.size() + qsizetype(items) * 300);
    for (int i = 1; i <= items; ++i) {
        const QByteArray id = QByteArray::number(520000000 + i);
        page += "<li><a target=\"_blank\" href=\"http://item.taobao.com/item.htm?id=" + id +
                "&amp;spm=a\" class=\"item-name\">宝贝 " + id +
                "</a>\n<div class=\"price\"><span class=\"c-price\">21.00 </span></div>\n"
                "<div class=\"sales\">最近30天售出<em>" +
                QByteArray::number(i % 97) + "</em>件</div></li>\n";
    }
    page += "</ul>\n<a class=\"disable\">下一页</a>\n</body></html>\n";
    return page;
}

void BM_FillTheList(benchmark::State &state)
{
    const int items = int(state.range(0));
    StoreFixture store(QStringLiteral("bench_addurl_fill"));
    TfrmFormAddURL dialog(store.db(), AppSettings{}, nullptr, store.programFolder());
    dialog.show();
    QCoreApplication::processEvents();
    auto *list = dialog.findChild<QPlainTextEdit *>(QStringLiteral("_URL"));
    QStringList lines;
    lines.reserve(items);
    for (int i = 1; i <= items; ++i)
        lines << QStringLiteral("http://item.taobao.com/item.htm?id=%1,宝贝 %1,%2,21.00")
                     .arg(520000000 + i)
                     .arg(i % 97);

    for (auto _ : state) {
        state.PauseTiming();
        list->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        dialog.appendListLines(lines);
        QCoreApplication::processEvents(); // lay out and paint the list
    }
    if (list->document()->blockCount() != items)
        state.SkipWithError("the list does not hold every line");
    state.counters["lines"] = list->document()->blockCount();
}

void BM_SearchFillsTheList(benchmark::State &state)
{
    const int items = int(state.range(0));
    StoreFixture store(QStringLiteral("bench_addurl"));
    TestHttpServer shop;
    if (!shop.start()) {
        state.SkipWithError("the loopback shop does not listen");
        return;
    }
    shop.serve(QStringLiteral("/search.htm"), ListingPage(items), "text/html; charset=utf-8");
    AppSettings settings;
    settings.TaobaoDomain = shop.hostAndPort();
    RefusingPrompt prompt;
    Prompt::install(&prompt);
    auto dialog =
        std::make_unique<TfrmFormAddURL>(store.db(), settings, nullptr, store.programFolder());
    dialog->show();
    QCoreApplication::processEvents();
    auto *list = dialog->findChild<QPlainTextEdit *>(QStringLiteral("_URL"));

    for (auto _ : state) {
        dialog->findChild<QComboBox *>(QStringLiteral("_Type"))->setCurrentIndex(0);
        dialog->findChild<QLineEdit *>(QStringLiteral("_TaobaoURL"))
            ->setText(QStringLiteral("http://") + shop.hostAndPort());
        // The search goes on in the event loop until its last page is in.
        QEventLoop loop;
        const QMetaObject::Connection ended =
            QObject::connect(dialog->shopSearch(), &ShopSearch::ended, &loop, &QEventLoop::quit);
        dialog->_SearchClick();
        loop.exec();
        QObject::disconnect(ended);
        QCoreApplication::processEvents(); // lay out and paint the list
    }
    const int lines = list->document()->blockCount();
    if (lines != items || prompt.questions != int(state.iterations()))
        state.SkipWithError("the list does not hold every link");
    state.counters["links"] = lines;
    dialog.reset();
    Prompt::install(nullptr);
}

} // namespace

BENCHMARK(BM_FillTheList)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_SearchFillsTheList)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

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
    return 0;
}
