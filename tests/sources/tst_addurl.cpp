#include "recordingprompt.h"
#include "sources/tfrmformaddurl.h"
#include "store/options.h"
#include "storefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// One stored source row: num_iid|detail_url|title|SaleNum|SalePrice|uGroup. A line without a
// title stores no title at all today, where an empty text is meant; both read as empty here.
const QString RowColumns = u"num_iid||'|'||detail_url||'|'||ifnull(title,'')||'|'||SaleNum||'|'||"
                           u"SalePrice||'|'||uGroup"_s;

template <typename T> T *control(QWidget *window, const char *name)
{
    auto *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

QString lineCount(QWidget *dialog)
{
    return control<QStatusBar>(dialog, "_StatusBar")->findChild<QLabel *>()->text();
}

} // namespace

class TestAddUrl : public QObject
{
    Q_OBJECT

private slots:
    void pastedLinks_data();
    void pastedLinks();
    void refusedConfirmationKeepsTheList();
    void showRestoresTheLastSearch();
    void lineCountCountsEmptyLines();
    void debugBoxToggles();
    void slowModeSetsTheTimerInterval();
    void opensForTheFirstCheckedGroup();
    void openingWithoutAGroupWarns();
};

void TestAddUrl::pastedLinks_data()
{
    QTest::addColumn<bool>("autoCorrect");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("warning"); // a text the warning holds; empty: rows are added
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("extra parameters corrected")
        << true << u"http://item.taobao.com/item.htm?spm=x&id=123&ns=1"_s << QString()
        << QStringList{u"123|http://item.taobao.com/item.htm?id=123||0|0|7"_s};
    QTest::newRow("extra parameters kept are a bad line")
        << false << u"http://item.taobao.com/item.htm?spm=x&id=123&ns=1"_s
        << u"第 1 行:http://item.taobao.com/item.htm?spm=x&id=123&ns=1"_s << QStringList{};
    QTest::newRow("https corrected")
        << true << u"https://detail.tmall.com/item.htm?id=77,Red hat,5,9.9"_s << QString()
        << QStringList{u"77|http://detail.tmall.com/item.htm?id=77|Red hat|5|9.9|7"_s};
    QTest::newRow("https kept is a bad line")
        << false << u"https://detail.tmall.com/item.htm?id=77"_s << u"第 1 行:"_s << QStringList{};
    QTest::newRow("bad id names its line, empty lines counted")
        << false
        << u"http://item.taobao.com/item.htm?id=1\n\nhttp://item.taobao.com/item.htm?id=12#x"_s
        << u"第 3 行:http://item.taobao.com/item.htm?id=12#x"_s << QStringList{};
    QTest::newRow("one bad line blocks the list")
        << true << u"http://item.taobao.com/item.htm?id=1\nhttp://example.com/x.htm"_s
        << u"第 2 行:http://example.com/x.htm"_s << QStringList{};
    QTest::newRow("the same item twice is stored once")
        << false
        << u"http://item.taobao.com/item.htm?id=5\nhttp://item.taobao.com/item.htm?id=5\n"_s
        << QString() << QStringList{u"5|http://item.taobao.com/item.htm?id=5||0|0|7"_s};
    QTest::newRow("empty list") << true << u" \n "_s << u"请输入淘宝的宝贝链接地址.格式如:"_s
                                << QStringList{};
}

void TestAddUrl::pastedLinks()
{
    QFETCH(bool, autoCorrect);
    QFETCH(QString, pasted);
    QFETCH(QString, warning);
    QFETCH(QStringList, rows);

    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.setGroupTag(7);
    dialog.show();
    control<QCheckBox>(&dialog, "_check")->setChecked(autoCorrect);
    control<QPlainTextEdit>(&dialog, "_URL")->setPlainText(pasted);

    RecordingPrompt prompt;
    if (warning.isEmpty())
        prompt.answerNext(Prompt::Answer::Yes);
    QTest::mouseClick(control<QPushButton>(&dialog, "_StartDownload"), Qt::LeftButton);

    QCOMPARE(store.column(u"select "_s + RowColumns + u" from TB_URL order by num_iid"_s), rows);
    if (warning.isEmpty()) {
        QCOMPARE(prompt.last().text, u"是否确认添加至下载源?"_s);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.isHidden());
    } else {
        QCOMPARE(prompt.shown().size(), 1);
        QCOMPARE(prompt.last().icon, Prompt::Icon::Warning);
        QVERIFY2(prompt.last().text.contains(warning), qPrintable(prompt.last().text));
        QVERIFY(dialog.isVisible());
    }
}

void TestAddUrl::refusedConfirmationKeepsTheList()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    auto *list = control<QPlainTextEdit>(&dialog, "_URL");
    list->setPlainText(u"http://item.taobao.com/item.htm?id=9&x=1"_s);

    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::No);
    dialog._StartDownloadClick();

    QVERIFY(dialog.isVisible());
    QCOMPARE(list->toPlainText(), u"http://item.taobao.com/item.htm?id=9"_s);
    QCOMPARE(store.column(u"select count(*) from TB_URL"_s), QStringList{u"0"_s});
}

void TestAddUrl::showRestoresTheLastSearch()
{
    StoreFixture store(u"addurl"_s);
    store.exec(u"update _Parameter set ParaValue=' http://shop1.taobao.com ' where NM=10"_s);
    store.exec(u"update _Parameter set ParaValue='红 鞋 ' where NM=11"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    control<QPlainTextEdit>(&dialog, "_URL")->setPlainText(u"left over"_s);

    dialog.show();
    // Row 12 is made with type 0, rows 20 to 22 beside it.
    QCOMPARE(StoredOption(store.db(), ShopTypeOption), std::optional<QString>(u"0"_s));
    QCOMPARE(store.column(u"select ParaDesc from _Parameter where NM in (20,21,22) order by NM"_s),
             (QStringList{u"添加淘宝店铺地址"_s, u"添加淘宝店铺地址-关键字"_s,
                          u"添加淘宝店铺地址-店铺类型"_s}));
    QCOMPARE(control<QLineEdit>(&dialog, "_TaobaoURL")->text(), u"http://shop1.taobao.com"_s);
    QCOMPARE(control<QLineEdit>(&dialog, "_Keyword")->text(), u"红 鞋"_s);
    QCOMPARE(control<QComboBox>(&dialog, "_Type")->currentIndex(), 0);
    QVERIFY(control<QPlainTextEdit>(&dialog, "_URL")->toPlainText().isEmpty());
    QCOMPARE(lineCount(&dialog), u"共 0 项"_s);

    dialog.hide();
    QCOMPARE(WriteOption(store.db(), ShopTypeOption, u"4"_s), QString());
    dialog.show();
    QCOMPARE(control<QComboBox>(&dialog, "_Type")->currentIndex(), 4);
}

void TestAddUrl::lineCountCountsEmptyLines()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines << u"http://item.taobao.com/item.htm?id=%1"_s.arg(i);
    lines.insert(5, QString());
    control<QPlainTextEdit>(&dialog, "_URL")->setPlainText(lines.join(u'\n'));
    QCOMPARE(lineCount(&dialog), u"共 11 项"_s);
}

void TestAddUrl::debugBoxToggles()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    auto *debug = control<QPlainTextEdit>(&dialog, "_Debug");
    QVERIFY(debug->isHidden());
    // The window sees the keys before the list that has the focus.
    auto *list = control<QPlainTextEdit>(&dialog, "_URL");
    QTest::keyClick(list, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(debug->isVisible());
    QVERIFY(list->toPlainText().isEmpty());
    QTest::keyClick(list, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(debug->isHidden());
}

void TestAddUrl::slowModeSetsTheTimerInterval()
{
    StoreFixture store(u"addurl"_s);
    TfrmFormAddURL dialog(store.db(), AppSettings{});
    dialog.show();
    auto *timer = dialog.findChild<QTimer *>(u"_Timer"_s);
    QVERIFY(timer);
    auto *slow = control<QCheckBox>(&dialog, "chkslow");
    auto *seconds = control<QSpinBox>(&dialog, "_sec");
    QCOMPARE(timer->interval(), 200);
    QVERIFY(!seconds->isEnabled());

    slow->click();
    QVERIFY(seconds->isEnabled());
    QCOMPARE(timer->interval(), 3000);
    seconds->setValue(5);
    QCOMPARE(timer->interval(), 5000);
    slow->click();
    QCOMPARE(timer->interval(), 200);
    QVERIFY(!seconds->isEnabled());
}

void TestAddUrl::opensForTheFirstCheckedGroup()
{
    StoreFixture store(u"addurl"_s);
    store.addGroup(u"其他"_s);
    const qint64 shoes = store.addGroup(u"鞋's"_s);
    QWidget opener;
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);

    QString caption;
    QTimer::singleShot(0, &opener, [&] {
        auto *dialog = opener.findChild<TfrmFormAddURL *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        caption = dialog->windowTitle();
        control<QPlainTextEdit>(dialog, "_URL")
            ->setPlainText(u"http://item.taobao.com/item.htm?id=31"_s);
        dialog->_StartDownloadClick();
    });
    QVERIFY(TfrmFormAddURL::OpenForGroups(&opener, store.db(), AppSettings{}, u"鞋's,其他,缺"_s));
    QCOMPARE(caption, u"搜索添加宝贝链接(URL)-鞋's"_s);
    QCOMPARE(store.column(u"select uGroup from TB_URL"_s), QStringList{QString::number(shoes)});

    // The same dialog again, for a group that is not stored: group 0, closed with cancel.
    QTimer::singleShot(0, &opener, [&] {
        auto *dialog = opener.findChild<TfrmFormAddURL *>();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->groupTag(), 0);
        control<QPushButton>(dialog, "RzBitBtn1")->click();
    });
    QVERIFY(!TfrmFormAddURL::OpenForGroups(&opener, store.db(), AppSettings{}, u"缺"_s));
    QCOMPARE(opener.findChildren<TfrmFormAddURL *>().size(), 1);
}

void TestAddUrl::openingWithoutAGroupWarns()
{
    StoreFixture store(u"addurl"_s);
    QWidget opener;
    RecordingPrompt prompt;
    QVERIFY(!TfrmFormAddURL::OpenForGroups(&opener, store.db(), AppSettings{}, QString()));
    QCOMPARE(prompt.last().text,
             u"使用搜索添加宝贝链接地址(URL)前,请先选择组.(如果选择多组,将以第一个组为准)"_s);
    QVERIFY(opener.findChildren<TfrmFormAddURL *>().isEmpty());
}

QTEST_MAIN(TestAddUrl)
#include "tst_addurl.moc"
