/*
 * Tests the group-rules dialog against a seeded store. Controls looks up the dialog's children by
 * object name and reads their texts as one GroupRulesTexts value. RulesStore seeds two groups, one
 * with stored rules, and reads back what is stored for a group key. Each test builds a RulesStore,
 * a RecordingPrompt that captures messages, and a GroupRulesDialog on the store's database. It
 * then picks a group with setGroupName before show(), edits fields and clicks OK or Cancel. The
 * checks cover what is shown for each group, what gets saved, which prompts appear and whether the
 * window stays open.
 */
#include "recordingprompt.h"
#include "sourcelist/grouprulesdialog.h"
#include "store/grouprules.h"
#include "storefixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The window's controls, found by their names.
struct Controls
{
    // Each pointer is a child of the dialog found by object name, or null if no child of that name
    // and type exists; complete() must hold before any of them is dereferenced.
    QLineEdit *factor = nullptr;
    QLineEdit *added = nullptr;
    QComboBox *rounding = nullptr;
    QPlainTextEdit *replacements = nullptr;
    QLineEdit *maxTitleBytes = nullptr;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;

    // findChild searches the whole child tree. A renamed control gives null here rather than
    // failing, so tests check complete() first.
    explicit Controls(const QWidget &window)
        : factor(window.findChild<QLineEdit *>(u"_PriceFactor"_s)),
          added(window.findChild<QLineEdit *>(u"_PriceAdded"_s)),
          rounding(window.findChild<QComboBox *>(u"_PriceRounding"_s)),
          replacements(window.findChild<QPlainTextEdit *>(u"_TitleReplace"_s)),
          maxTitleBytes(window.findChild<QLineEdit *>(u"_MaxTitleBytes"_s)),
          ok(window.findChild<QPushButton *>(u"_OK"_s)),
          cancel(window.findChild<QPushButton *>(u"_Cancel"_s))
    {}
    bool complete() const
    {
        return factor && added && rounding && replacements && maxTitleBytes && ok && cancel;
    }
    // Dereferences every control, so call it only after complete() is true. Rounding is the
    // combo's index, which matches the int that GroupRulesTexts holds.
    GroupRulesTexts shown() const
    {
        return {factor->text(), added->text(), rounding->currentIndex(),
                replacements->toPlainText(), maxTitleBytes->text()};
    }
};

// A store with two groups; the second, "夏装", has rules already.
struct RulesStore
{
    // Members start in declaration order, so the fixture exists before the two addGroup calls that
    // use it.
    StoreFixture store{u"grouprules"_s};
    qint64 spring = store.addGroup(u"春装"_s);
    qint64 summer = store.addGroup(u"夏装"_s);
    GroupRules summerRules = [] {
        GroupRules rules;
        // Ten-thousandths: 15000 is the factor 1.5, which the dialog later shows as "1.5".
        rules.factorTenThousandths = 15000;
        rules.rounding = PriceRounding::Ninety;
        // A replacement with an empty target, which the dialog lists as a line ending in "=".
        rules.titleReplacements = {{u"包邮"_s, QString()}};
        return rules;
    }();

    RulesStore()
    {
        // SaveGroupRules returns an error text that is empty on success. qFatal stops the whole
        // run, so no test runs on an unseeded store.
        if (!SaveGroupRules(store.db(), summer, summerRules).isEmpty())
            qFatal("cannot seed the rules");
    }
    // Only the value is returned, and any load error text is dropped.
    GroupRules stored(qint64 group) const { return LoadGroupRules(store.db(), group).value; }
};

} // namespace

class TestGroupRulesDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsAndSavesTheGroupsRules();
    void refusesWrongInput_data();
    void refusesWrongInput();
    void cancelSavesNothing();
    void groupThatIsGoneIsNotSaved();
};

void TestGroupRulesDialog::showsAndSavesTheGroupsRules()
{
    RulesStore rules;
    RecordingPrompt prompt;
    // The dialog works on the same database the fixture seeded, so saves are visible through
    // rules.stored().
    GroupRulesDialog dialog(rules.store.db());
    QCOMPARE(dialog.windowTitle(), u"规则"_s);
    const Controls controls(dialog);
    QVERIFY(controls.complete());

    // A group without rules shows none.
    dialog.setGroupName(u"春装"_s);
    dialog.show();
    // A default GroupRulesTexts is what the dialog shows for a group with no stored rules.
    QCOMPARE(controls.shown(), GroupRulesTexts{});

    controls.factor->setText(u"1.2"_s);
    controls.added->setText(u"5"_s);
    controls.rounding->setCurrentIndex(int(PriceRounding::NinetyNine));
    controls.replacements->setPlainText(u"包邮=\n正品=专柜正品\n"_s);
    controls.maxTitleBytes->setText(u"60"_s);
    // Nothing the prompt recorded and a closed, accepted window mean the input passed every check.
    controls.ok->click();
    QVERIFY(prompt.shown().isEmpty());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Traced from the inputs: factor "1.2" becomes 12000 ten-thousandths and "5" becomes 500
    // cents. The text "包邮=" gives an empty replacement, and the trailing newline adds no entry.
    GroupRules expected;
    expected.factorTenThousandths = 12000;
    expected.addedCents = 500;
    expected.rounding = PriceRounding::NinetyNine;
    expected.titleReplacements = {{u"包邮"_s, QString()}, {u"正品"_s, u"专柜正品"_s}};
    expected.maxTitleBytes = 60;
    QCOMPARE(rules.stored(rules.spring), expected);
    QCOMPARE(rules.stored(rules.summer), rules.summerRules); // the other group's stay

    // Shown for the other group, then for the first again: each its own.
    dialog.setGroupName(u"夏装"_s);
    dialog.show();
    // The dialog must fill its fields from the newly chosen group, not keep the values typed for
    // the previous one.
    QCOMPARE(controls.shown(), TextsOfGroupRules(rules.summerRules));
    QCOMPARE(controls.factor->text(), u"1.5"_s);
    // Cancel closes the window so it can be shown again for the next group.
    controls.cancel->click();
    dialog.setGroupName(u"春装"_s);
    dialog.show();
    // The replacements come back joined by newlines, without the trailing newline that was typed.
    QCOMPARE(controls.shown(), (GroupRulesTexts{u"1.2"_s, u"5"_s, int(PriceRounding::NinetyNine),
                                                u"包邮=\n正品=专柜正品"_s, u"60"_s}));

    // Everything back to its default: the group has no rules any more.
    controls.factor->setText(u"1"_s);
    controls.added->setText(u"0"_s);
    controls.rounding->setCurrentIndex(0);
    controls.replacements->clear();
    controls.maxTitleBytes->setText(u"0"_s);
    controls.ok->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(rules.store.column(u"select uGroup from TB_GroupRules"_s),
             QStringList{QString::number(rules.summer)});
}

void TestGroupRulesDialog::refusesWrongInput_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // its start

    // The message ends with the rejected input, so each factor row appends its text; the empty row
    // expects the bare prefix.
    const QString factor = u"价格系数须是大于0、不超过1000的数字,最多四位小数: "_s;
    QTest::newRow("factor 0") << u"_PriceFactor"_s << u"0"_s << factor + u"0"_s;
    QTest::newRow("factor below 0") << u"_PriceFactor"_s << u"-1.2"_s << factor + u"-1.2"_s;
    QTest::newRow("factor not a number")
        << u"_PriceFactor"_s << u"一点二"_s << factor + u"一点二"_s;
    QTest::newRow("factor empty") << u"_PriceFactor"_s << QString() << factor;
    QTest::newRow("added not a number")
        << u"_PriceAdded"_s << u"5元"_s << u"加价须是不超过1000000元的数字,最多两位小数"_s;
    QTest::newRow("replacement without =")
        << u"_TitleReplace"_s << u"包邮=\n正品\n"_s << u"标题替换第 2 行缺少\"=\": 正品"_s;
    QTest::newRow("replacement without its word")
        << u"_TitleReplace"_s << u"=新"_s << u"标题替换第 1 行\"=\"前没有要替换的文字."_s;
    // A double quote in a replacement line is refused along with the other characters the message
    // lists.
    QTest::newRow("replacement that would shift the package's columns")
        << u"_TitleReplace"_s << u"包邮=\n正品=\"正品\"\n"_s
        << u"标题替换第 2 行含有数据包中不能用的字符(TAB、回车、换行、双引号或{[,]}): 正品=\"正品\""_s;
    QTest::newRow("negative length")
        << u"_MaxTitleBytes"_s << u"-1"_s << u"标题最大字节数须是0到100000的整数(0为不限): -1"_s;
}

void TestGroupRulesDialog::refusesWrongInput()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, message);

    RulesStore rules;
    RecordingPrompt prompt;
    GroupRulesDialog dialog(rules.store.db());
    const Controls controls(dialog);
    dialog.setGroupName(u"夏装"_s);
    dialog.show();
    // Every other field is changed too: none of it may be stored.
    controls.factor->setText(u"2"_s);
    controls.added->setText(u"1"_s);
    controls.replacements->setPlainText(u"a=b"_s);
    controls.maxTitleBytes->setText(u"30"_s);
    // The only control that is not a QLineEdit is _TitleReplace, so a null result here sends the
    // text to the plain-text replacements edit.
    if (auto *edit = dialog.findChild<QLineEdit *>(control))
        edit->setText(text);
    else
        controls.replacements->setPlainText(text);
    controls.ok->click();

    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.last().caption, u"提示"_s);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Warning);
    // Only the start is compared because some messages go on after the part given in the data; the
    // full text is printed on failure.
    QVERIFY2(prompt.last().text.startsWith(message), qPrintable(prompt.last().text));
    // A refused save leaves the window open with the seller's input intact.
    QVERIFY(dialog.isVisible()); // the seller mends the field
    QCOMPARE(rules.stored(rules.summer), rules.summerRules);
}

void TestGroupRulesDialog::cancelSavesNothing()
{
    RulesStore rules;
    RecordingPrompt prompt;
    GroupRulesDialog dialog(rules.store.db());
    const Controls controls(dialog);
    dialog.setGroupName(u"夏装"_s);
    dialog.show();
    controls.factor->setText(u"3"_s);
    controls.cancel->click();
    QVERIFY(!dialog.isVisible());
    // Cancel rejects, and the summer rules stay exactly as seeded even though the factor was
    // edited.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(rules.stored(rules.summer), rules.summerRules);
}

void TestGroupRulesDialog::groupThatIsGoneIsNotSaved()
{
    RulesStore rules;
    RecordingPrompt prompt;
    GroupRulesDialog dialog(rules.store.db());
    const Controls controls(dialog);
    dialog.setGroupName(u"春装"_s);
    dialog.show();
    controls.factor->setText(u"2"_s);
    // Renamed while the window was open: the rules are not stored under another group.
    rules.store.exec(u"update TB_Groups set GroupName='秋装' where GroupName='春装'"_s);
    controls.ok->click();
    QCOMPARE(prompt.last().text, u"找不到组\"春装\",规则未保存."_s);
    QVERIFY(dialog.isVisible());
    // Only the seeded summer row exists, so nothing was written for any group.
    QCOMPARE(rules.store.column(u"select uGroup from TB_GroupRules"_s),
             QStringList{QString::number(rules.summer)});

    // A store that cannot answer says so under "错误".
    rules.store.exec(u"alter table TB_GroupRules rename to Gone"_s);
    dialog.setGroupName(u"夏装"_s);
    dialog.hide();
    dialog.show();
    QCOMPARE(prompt.last().caption, u"错误"_s);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Error);
}

QTEST_MAIN(TestGroupRulesDialog)
#include "tst_grouprulesdialog.moc"
