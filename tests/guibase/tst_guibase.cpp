#include "guibase/checkedcombobox.h"
#include "guibase/groupchoice.h"
#include "guibase/marqueelabel.h"
#include "guibase/progresspanel.h"
#include "recordingprompt.h"
#include "support/textcodec.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

// The prompt seam and the widgets that the windows of both programs share.
class TestGuiBase : public QObject
{
    Q_OBJECT

private slots:
    void promptRefusesUnqueuedQuestions_data();
    void promptRefusesUnqueuedQuestions();
    void promptFailsOnUnusedAnswers();
    void boxesShowTextsAsPlainText_data();
    void boxesShowTextsAsPlainText();

    void groupChoice();
    void groupChoiceByteLimit();
    void checkedComboBox();
    void checkAllRefusedWhenNotEveryNameFits();
    void checkMarksComeFromTheChoice();
    void keyboardTogglesTheCurrentName_data();
    void keyboardTogglesTheCurrentName();
    void openingTheListChangesNoMark_data();
    void openingTheListChangesNoMark();

    void tipsPaneGivesItsTextToAccessibility();
    void tipsPaneShowsTheStartOfALongLine();
    void progressPanel();
    void progressPanelShowsTheRunsProgress();
    void runTimeText_data();
    void runTimeText();
};

void TestGuiBase::promptRefusesUnqueuedQuestions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("yes or no") << u"yesno"_s << u"No"_s;
    QTest::newRow("yes, no or cancel") << u"yesnocancel"_s << u"Cancel"_s;
    QTest::newRow("input box") << u"input"_s << u"<cancelled>"_s;
    QTest::newRow("save dialog") << u"save"_s << QString();
    QTest::newRow("save dialog, replacing") << u"replace"_s << QString();
    QTest::newRow("open dialog") << u"open"_s << QString();
}

void TestGuiBase::promptRefusesUnqueuedQuestions()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);

    RecordingPrompt prompt;
    Prompt &current = Prompt::current();
    const auto ask = [&]() -> QString {
        if (kind == u"yesno" || kind == u"yesnocancel") {
            const auto buttons =
                kind == u"yesno" ? Prompt::Buttons::YesNo : Prompt::Buttons::YesNoCancel;
            switch (current.message(nullptr, u"提示"_s, u"?"_s, Prompt::Icon::Question, buttons)) {
            case Prompt::Answer::Yes:
                return u"Yes"_s;
            case Prompt::Answer::No:
                return u"No"_s;
            case Prompt::Answer::Cancel:
                return u"Cancel"_s;
            case Prompt::Answer::Ok:
                return u"Ok"_s;
            }
        }
        if (kind == u"input")
            return current.input(nullptr, u"新建组"_s, u"请输入新组名:"_s, u"start"_s)
                .value_or(u"<cancelled>"_s);
        if (kind == u"save")
            return current.saveFileName(nullptr, u"另存为"_s, u"/tmp/x.csv"_s, {});
        if (kind == u"replace")
            return current.saveFileNameReplacing(nullptr, u"另存为"_s, u"/tmp/x.csv"_s, {});
        return current.openFileName(nullptr, u"打开"_s, u"/tmp/x.csv"_s, {});
    };

    // A box with a single button asks nothing.
    current.message(nullptr, u"提示"_s, u"done"_s, Prompt::Icon::Information, Prompt::Buttons::Ok);

    QEXPECT_FAIL("", "nobody queued an answer for this question", Continue);
    const QString answer = ask();
    // Passes only when the question above already reported the expected failure.
    QVERIFY(true);
    QCOMPARE(answer, refusal);
}

void TestGuiBase::promptFailsOnUnusedAnswers()
{
    {
        RecordingPrompt prompt;
        prompt.answerNext(Prompt::Answer::Yes);
        QEXPECT_FAIL("", "the queued answer was never asked for", Continue);
    }
    // Passes only when the prompt reported the unused answer as it went.
    QVERIFY(true);
}

void TestGuiBase::boxesShowTextsAsPlainText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("message box") << u"message"_s;
    QTest::newRow("input box") << u"input"_s;
}

void TestGuiBase::boxesShowTextsAsPlainText()
{
    QFETCH(QString, kind);
    // A page's count text, say: shown as it is, with nothing loaded for it.
    const QString text = u"'<img src=\"no-such-picture.png\">' is not a valid integer value"_s;
    Prompt::install(nullptr); // the toolkit's own boxes
    QList<Qt::TextFormat> formats;
    QStringList shownTexts;
    bool seen = false;
    QTimer::singleShot(0, this, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        seen = true;
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue; // the icon
            formats.append(label->textFormat());
            shownTexts.append(label->text());
        }
        if (auto *message = qobject_cast<QMessageBox *>(box))
            formats.append(message->textFormat());
        box->close();
    });
    if (kind == u"message")
        Prompt::current().message(nullptr, u"错误"_s, text, Prompt::Icon::Error,
                                  Prompt::Buttons::Ok);
    else
        Prompt::current().input(nullptr, u"新建组"_s, text, {});
    QVERIFY(seen);
    QVERIFY(shownTexts.contains(text));
    QVERIFY(!formats.isEmpty());
    for (const Qt::TextFormat format : formats)
        QCOMPARE(format, Qt::PlainText);
}

void TestGuiBase::groupChoice()
{
    GroupChoice choice;
    choice.setNames({u"A"_s, u"B"_s, u"C"_s});
    QVERIFY(choice.check(u"B"_s));
    QVERIFY(choice.check(u"A"_s));
    QVERIFY(!choice.check(u"A"_s));
    QVERIFY(!choice.check(u"Z"_s));
    QCOMPARE(choice.text(), u"B,A"_s); // the order of checking
    QVERIFY(choice.uncheck(u"B"_s));
    QCOMPARE(choice.text(), u"A"_s);
    QVERIFY(choice.checkAll());
    QCOMPARE(choice.text(), u"A,B,C"_s);
    QVERIFY(choice.uncheckAll());
    QCOMPARE(choice.text(), QString());

    choice.restore(u"c,gone,b"_s);
    QCOMPARE(choice.text(), u"C,B"_s);

    // A store from elsewhere may hold a name with a comma: the whole name is restored, not the
    // groups its pieces happen to name.
    choice.setNames({u"男装"_s, u"女装"_s, u"男装,女装"_s, u"童装"_s});
    choice.restore(u"童装,男装,女装"_s);
    QCOMPARE(choice.checked(), (QStringList{u"童装"_s, u"男装,女装"_s}));
}

void TestGuiBase::groupChoiceByteLimit()
{
    // 127 Chinese characters are 254 GBK bytes: with the comma rule the next name must not fit.
    const QString longName(127, QChar(0x4E2D));
    QCOMPARE(EncodeGb18030(longName).size(), 254);
    GroupChoice choice;
    choice.setNames({longName, u"a"_s, QString(126, QChar(0x4E2D))});
    QVERIFY(choice.check(longName));
    QVERIFY(!choice.fits(u"a"_s)); // 254 + 1 + 1 reaches 256
    QVERIFY(!choice.check(u"a"_s));

    GroupChoice other;
    other.setNames({QString(126, QChar(0x4E2D)), u"a"_s, u"b"_s});
    QVERIFY(other.check(QString(126, QChar(0x4E2D)))); // 252 bytes
    QVERIFY(other.check(u"a"_s));                      // 252 + 1 + 1 = 254: fits
    QVERIFY(!other.check(u"b"_s));                     // 254 + 1 + 1 = 256: refused
}

void TestGuiBase::checkedComboBox()
{
    RecordingPrompt prompt;
    CheckedComboBox box;
    QSignalSpy changed(&box, &CheckedComboBox::checkedChanged);
    box.setNames({u"A"_s, u"B"_s, QString(127, QChar(0x4E2D))});
    QCOMPARE(changed.size(), 0);

    box.setNameChecked(u"B"_s, true);
    box.setNameChecked(u"A"_s, true);
    box.setNameChecked(u"A"_s, true); // already checked: nothing fires
    QCOMPARE(changed.size(), 2);
    QCOMPARE(box.text(), u"B,A"_s);

    box.setNameChecked(QString(127, QChar(0x4E2D)), true);
    QCOMPARE(prompt.shown().size(), 1); // refused with the selector's message
    QCOMPARE(box.text(), u"B,A"_s);

    box.uncheckAll();
    QCOMPARE(box.text(), QString());
    box.restore(u"a"_s);
    QCOMPARE(box.text(), u"A"_s);
    box.setNames({u"X"_s});
    QCOMPARE(box.text(), QString());
}

void TestGuiBase::checkAllRefusedWhenNotEveryNameFits()
{
    // 254 bytes, then "a" and "b": checked one by one they would stop at the first name.
    const QStringList names{QString(127, QChar(0x4E2D)), u"a"_s, u"b"_s};
    GroupChoice choice;
    choice.setNames(names);
    QVERIFY(choice.check(u"b"_s));
    QVERIFY(!choice.allFit());
    QVERIFY(!choice.checkAll());
    QCOMPARE(choice.text(), u"b"_s);

    RecordingPrompt prompt;
    CheckedComboBox box;
    box.setNames(names);
    box.setNameChecked(u"b"_s, true);
    QSignalSpy changed(&box, &CheckedComboBox::checkedChanged);
    box.checkAll();
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.last().text, u"选中的分组名称总长度不能超过255个字节."_s);
    QCOMPARE(box.text(), u"b"_s);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(box.model()->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Unchecked);
    QCOMPARE(box.model()->index(2, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Checked);

    // Names that fit together are all checked, in list order.
    box.setNames({u"a"_s, u"b"_s, QString(125, QChar(0x4E2D))});
    box.setNameChecked(u"b"_s, true);
    box.checkAll();
    QCOMPARE(box.text(), u"a,b,"_s + QString(125, QChar(0x4E2D)));
    QCOMPARE(prompt.shown().size(), 1);
}

void TestGuiBase::checkMarksComeFromTheChoice()
{
    RecordingPrompt prompt;
    CheckedComboBox box;
    QAbstractItemModelTester tester(box.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&box, &CheckedComboBox::checkedChanged);
    const QString longName(127, QChar(0x4E2D)); // 254 bytes: nothing fits beside it
    box.setNames({u"A"_s, u"B"_s, longName});
    const auto mark = [&](int row) {
        return box.model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>();
    };

    // A check mark set on the list, as its view or a screen reader sets it, is a user's check.
    QVERIFY(box.model()->setData(box.model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(box.text(), u"B"_s);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(mark(1), Qt::Checked);

    // A refused check leaves no mark behind.
    QVERIFY(!box.model()->setData(box.model()->index(2, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(box.text(), u"B"_s);
    QCOMPARE(mark(2), Qt::Unchecked);
    QCOMPARE(changed.size(), 1);

    // Checks made through the selector show in the list.
    box.setNameChecked(u"A"_s, true);
    QCOMPARE(mark(0), Qt::Checked);
    box.uncheckAll();
    QCOMPARE(mark(0), Qt::Unchecked);
    QCOMPARE(mark(1), Qt::Unchecked);
    box.restore(u"b"_s);
    QCOMPARE(mark(1), Qt::Checked);
    QCOMPARE(changed.size(), 4);
}

void TestGuiBase::keyboardTogglesTheCurrentName_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
}

void TestGuiBase::keyboardTogglesTheCurrentName()
{
    QFETCH(int, key);
    RecordingPrompt prompt;
    CheckedComboBox box;
    box.setNames({u"A"_s, u"B"_s, u"C"_s});
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.showPopup();
    QTRY_VERIFY(box.view()->isVisible());
    box.view()->setCurrentIndex(box.model()->index(0, 0));
    QTest::keyClick(box.view(), Qt::Key_Down);
    QCOMPARE(box.view()->currentIndex().row(), 1);

    QSignalSpy changed(&box, &CheckedComboBox::checkedChanged);
    QTest::keyClick(box.view(), Qt::Key(key));
    QCOMPARE(box.text(), u"B"_s);
    QCOMPARE(changed.size(), 1);
    QVERIFY(box.view()->isVisible()); // the list stays open for the next name
    QCOMPARE(box.model()->index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Checked);

    QTest::keyClick(box.view(), Qt::Key(key));
    QCOMPARE(box.text(), QString());
    QCOMPARE(changed.size(), 2);
    QVERIFY(prompt.shown().isEmpty());
}

void TestGuiBase::openingTheListChangesNoMark_data()
{
    QTest::addColumn<QString>("opening");
    QTest::newRow("click") << u"click"_s;
    // Held past the double-click time, as a deliberate press is.
    QTest::newRow("press, then a slow release") << u"slow release"_s;
    // The second click lands on the list that the first one opened over the box.
    QTest::newRow("double-click") << u"double-click"_s;
}

void TestGuiBase::openingTheListChangesNoMark()
{
    QFETCH(QString, opening);
    RecordingPrompt prompt;
    CheckedComboBox box;
    box.setNames({u"A"_s, u"B"_s, u"C"_s});
    box.restore(u"B"_s);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy changed(&box, &CheckedComboBox::checkedChanged);

    // The press opens the list; its release lands on the list that now covers the box. The
    // events go to the window, as the platform's do, so the open list receives the release.
    QWindow *window = box.windowHandle();
    QVERIFY(window);
    const QPoint middle = box.rect().center();
    if (opening == u"slow release") {
        QTest::mousePress(window, Qt::LeftButton, {}, middle);
        QTRY_VERIFY(box.view()->isVisible());
        QTest::mouseRelease(window, Qt::LeftButton, {}, middle,
                            QApplication::doubleClickInterval() + 100);
    } else if (opening == u"double-click") {
        QTest::mouseDClick(window, Qt::LeftButton, {}, middle);
    } else {
        QTest::mouseClick(window, Qt::LeftButton, {}, middle);
    }
    QTRY_VERIFY(box.view()->isVisible());
    QTest::qWait(50);
    QCOMPARE(box.text(), u"B"_s);
    QCOMPARE(changed.size(), 0);

    // A click on a name in the open list checks it, and the list stays open.
    const QRect first = box.view()->visualRect(box.model()->index(0, 0));
    QWidget *popup = box.view()->window();
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {},
                      box.view()->viewport()->mapTo(popup, first.center()));
    QCOMPARE(box.text(), u"B,A"_s);
    QCOMPARE(changed.size(), 1);
    QVERIFY(box.view()->isVisible());
    QVERIFY(prompt.shown().isEmpty());
}

void TestGuiBase::tipsPaneGivesItsTextToAccessibility()
{
    MarqueeLabel pane;
    pane.setObjectName(u"_Status_TBATips"_s);
    pane.setText(u"提示一"_s);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&pane);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), u"提示一"_s);
    QCOMPARE(accessible->text(QAccessible::Description), u"提示一"_s);

    pane.setText(u"提示二"_s);
    QCOMPARE(accessible->text(QAccessible::Name), u"提示二"_s);
    QCOMPARE(accessible->text(QAccessible::Description), u"提示二"_s);
}
void TestGuiBase::tipsPaneShowsTheStartOfALongLine()
{
    MarqueeLabel pane;
    pane.resize(400, 20);
    // A tips answer of one very long line.
    QString line;
    for (int i = 0; line.size() < 98 * 1024; ++i)
        line += u"提示%1 "_s.arg(i);
    pane.setText(line);
    QVERIFY(pane.text().size() <= MarqueeLabel::MaxShownChars);
    QVERIFY(pane.text().size() >= MarqueeLabel::MaxShownChars - 1);
    QVERIFY(line.startsWith(pane.text()));
    QCOMPARE(pane.textWidth(), pane.fontMetrics().horizontalAdvance(pane.text()));

    // Never half a character at the cut.
    const QString emoji = QString(MarqueeLabel::MaxShownChars - 1, u'x') + u"😀😀"_s;
    pane.setText(emoji);
    QCOMPARE(pane.text(), QString(MarqueeLabel::MaxShownChars - 1, u'x'));

    // Measured again only when the text or the font changes.
    pane.setText(u"短"_s);
    QCOMPARE(pane.textWidth(), pane.fontMetrics().horizontalAdvance(u"短"_s));
    QFont larger = pane.font();
    larger.setPointSize(larger.pointSize() * 3);
    pane.setFont(larger);
    QCOMPARE(pane.textWidth(), QFontMetrics(larger).horizontalAdvance(u"短"_s));
}

void TestGuiBase::progressPanel()
{
    QWidget window;
    window.resize(800, 600);
    auto *area = new QWidget(&window);
    area->setGeometry(100, 50, 600, 400);
    auto *panel = new ProgressPanel(&window);
    panel->setArea(area);
    QSignalSpy cancelled(panel, &ProgressPanel::cancelled);
    QVERIFY(!panel->isBusy());

    // Busy also while the window sits hidden in the notification area.
    panel->begin(u"读取数据中..."_s);
    QVERIFY(panel->isBusy());
    QCOMPARE(panel->caption(), u"读取数据中..."_s);
    QCOMPARE(panel->findChild<QLabel *>(u"_lblCaption"_s)->text(), u"读取数据中..."_s);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A busy animation beside the caption.
    auto *animation = panel->findChild<QProgressBar *>(u"_RzAnimator"_s);
    QVERIFY(animation);
    QVERIFY(animation->isVisible());
    QCOMPARE(animation->minimum(), 0);
    QCOMPARE(animation->maximum(), 0);
    // A caption holding a page's text is shown as it is.
    const QString hostile = u"读取数据中...<img src=\"no-such-picture.png\">"_s;
    panel->setCaption(hostile);
    QCOMPARE(panel->findChild<QLabel *>(u"_lblCaption"_s)->textFormat(), Qt::PlainText);
    QCOMPARE(panel->caption(), hostile);
    // In the middle of its area, 20 pixels above.
    QCOMPARE(panel->pos(), QPoint(100 + 300 - 210, 50 + 200 - 20));
    area->setGeometry(0, 0, 800, 600);
    QCOMPARE(panel->pos(), QPoint(400 - 210, 300 - 20));

    panel->findChild<QPushButton *>(u"_Cancel"_s)->click();
    QVERIFY(!panel->isBusy());
    QVERIFY(panel->isCancelled());
    QCOMPARE(cancelled.size(), 1);

    // The next action starts with the flag cleared; an action that ends is not cancelled.
    panel->begin(u"正在处理中...(1/2)"_s);
    QVERIFY(!panel->isCancelled());
    panel->end();
    QVERIFY(!panel->isBusy());
    QVERIFY(!panel->isCancelled());
    QCOMPARE(cancelled.size(), 1);
}

void TestGuiBase::progressPanelShowsTheRunsProgress()
{
    QWidget window;
    window.resize(800, 600);
    auto *panel = new ProgressPanel(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *bar = panel->findChild<QProgressBar *>(u"_RunProgressBar"_s);
    auto *times = panel->findChild<QLabel *>(u"_lblRunTime"_s);
    QVERIFY(bar && times);

    // A list load shows no bar.
    panel->begin(u"读取数据中..."_s);
    QVERIFY(!bar->isVisible() && !times->isVisible());
    QVERIFY(!panel->showsRunProgress());
    const int captionOnly = panel->height();

    // A run: the caption stays as the run sets it, the bar and the times go under it.
    panel->begin(u"正在处理中...(1/8)"_s);
    panel->setRunProgress(0, 8, 4000, -1);
    QVERIFY(bar->isVisible() && times->isVisible());
    QVERIFY(panel->height() > captionOnly);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 8);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->text(), u"0/8"_s);
    QCOMPARE(times->text(), u"已用时 00:00:04, 预计剩余 计算中..."_s);
    QCOMPARE(panel->caption(), u"正在处理中...(1/8)"_s);
    // Under the caption.
    panel->layout()->activate();
    const auto *caption = panel->findChild<QLabel *>(u"_lblCaption"_s);
    QVERIFY(bar->mapTo(panel, QPoint()).y() >=
            caption->mapTo(panel, QPoint()).y() + caption->height());

    panel->setRunProgress(3, 8, 83'000, 250'000);
    QCOMPARE(bar->value(), 3);
    QCOMPARE(bar->text(), u"3/8"_s);
    QCOMPARE(times->text(), u"已用时 00:01:23, 预计剩余 00:04:10"_s);
    // A row checked during the run makes more rows than at the start.
    panel->setRunProgress(9, 8, 90'000, 0);
    QCOMPARE(bar->maximum(), 9);
    QCOMPARE(bar->value(), 9);
    QCOMPARE(bar->text(), u"9/9"_s);
    QCOMPARE(panel->caption(), u"正在处理中...(1/8)"_s);

    // The next action starts without it.
    panel->end();
    panel->begin(u"读取数据中..."_s);
    QVERIFY(!panel->showsRunProgress());
    QCOMPARE(panel->height(), captionOnly);
}

void TestGuiBase::runTimeText_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<QString>("text");
    QTest::newRow("no estimate yet") << 999LL << -1LL << u"已用时 00:00:00, 预计剩余 计算中..."_s;
    QTest::newRow("the time left rounds up")
        << 61'999LL << 1LL << u"已用时 00:01:01, 预计剩余 00:00:01"_s;
    QTest::newRow("nothing left") << 3'600'000LL << 0LL << u"已用时 01:00:00, 预计剩余 00:00:00"_s;
    QTest::newRow("more than 99 hours")
        << 360'000'000LL << 36'061'000LL << u"已用时 100:00:00, 预计剩余 10:01:01"_s;
}

void TestGuiBase::runTimeText()
{
    QFETCH(qint64, elapsed);
    QFETCH(qint64, remaining);
    QTEST(RunTimeText(elapsed, remaining), "text");
}

QTEST_MAIN(TestGuiBase)
#include "tst_guibase.moc"
