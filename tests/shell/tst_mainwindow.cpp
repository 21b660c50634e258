#include "guibase/checkedcombobox.h"
#include "guibase/marqueelabel.h"
#include "guibase/progresspanel.h"
#include "recordingprompt.h"
#include "shell/tfrmfromdownload.h"
#include "sourcelist/sourcelistmodel.h"
#include "sourcelist/sourcelistpage.h"
#include "store/grouprules.h"
#include "store/options.h"
#include "storefixture.h"
#include "support/appsettings.h"
#include "support/programfolder.h"
#include "support/textcodec.h"
#include "testhttpserver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The updater's file name, which the main window starts from the program's folder.
QString UpdaterFileName()
{
#ifdef Q_OS_WIN
    return u"Update.exe"_s;
#else
    return u"Update"_s;
#endif
}

// A program folder with a store of two groups (B: rows 1 to 3, A: row 4), the maker's site
// and the relay on a loopback server.
struct Fixture
{
    StoreFixture store{u"main"_s};
    TestHttpServer server;
    MainWindowSetup setup;
    std::unique_ptr<TfrmFromDownload> window;

    Fixture()
    {
        if (!server.start())
            qFatal("fixture");
        server.serve(u"/remoteip.htm"_s,
                     "<remoteip> " + server.hostAndPort().toLatin1() + " </remoteip>");
        server.serve(u"/Orvane/getflow.asp"_s, "999<script>x()</script>", "text/plain");
        server.serve(u"/tips/ORVTIPS.asp"_s, EncodeGb18030(u"提示一\r\n提示二"_s), "text/plain");

        setup.db = store.db();
        setup.programFolder = store.programFolder();
        setup.version = u"2.10.0.3"_s;
        setup.settings.MakerSite = server.hostAndPort();
        setup.settings.TipsBaseURL = server.url(u"/tips/"_s).toString();
        setup.settings.NoticeText = u"第一行\r\n第二行　"_s;
        setup.settings.AppKey = u"12=34"_s;
        setup.settings.AccountCode = u"acct 9"_s;
        setup.settings.AppSecret = u"topsecret"_s;
        // No waiting for the start-up steps: each follows the one before at once.
        setup.loginDelayMs = 0;
        setup.tipsDelayMs = 0;
        setup.tipsWaitMs = 0;

        const qint64 b = store.addGroup(u"B"_s);
        const qint64 a = store.addGroup(u"A"_s);
        store.addRow({.group = b, .numIid = u"1"_s, .saleNum = 9, .salePrice = 1});
        store.addRow({.group = b,
                      .numIid = u"2"_s,
                      .title = u"title two"_s,
                      .saleNum = 100,
                      .salePrice = 2});
        store.addRow({.group = b,
                      .numIid = u"3"_s,
                      .title = u"title, three"_s,
                      .saleNum = 10,
                      .salePrice = 3,
                      .checked = false});
        store.addRow(
            {.group = a, .numIid = u"4"_s, .title = u"four"_s, .saleNum = 1, .salePrice = 4});
    }

    QString option(int key) const { return StoredOption(store.db(), key).value_or(QString()); }
    QStringList storedGroups() const { return store.column(u"select GroupName from TB_Groups"_s); }

    // Creates and shows the window and waits for the start-up steps: the relay's address, the
    // quota and the tips.
    void start()
    {
        window = std::make_unique<TfrmFromDownload>(setup);
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(startedUp(), 10000);
    }

    bool tipsShown() const;
    bool startedUp() const;
    QLabel *label(const QString &name) const { return window->findChild<QLabel *>(name); }
    template <typename T> T *find(const QString &name) const
    {
        T *widget = window->findChild<T *>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    void trigger(const QString &action) const { find<QAction>(action)->trigger(); }
    SourceListModel *model() const { return window->listModel(); }
    QTableView *view() const { return find<QTableView>(u"_RzListView"_s); }
    void selectRows(const QList<int> &rows) const
    {
        view()->clearSelection();
        for (const int row : rows)
            view()->selectionModel()->select(model()->index(row, 0), QItemSelectionModel::Select |
                                                                         QItemSelectionModel::Rows);
    }
    QStringList shownIds() const
    {
        QStringList ids;
        for (const SourceRow &row : model()->rows())
            ids.append(row.numIid);
        return ids;
    }
};

} // namespace

bool Fixture::tipsShown() const
{
    return !window->findChild<MarqueeLabel *>(u"_Status_TBATips"_s)->text().isEmpty();
}

bool Fixture::startedUp() const
{
    return tipsShown() && window->relayHostKnown() &&
           window->findChild<QPushButton *>(u"_PanelFlow"_s)->text().startsWith(u"当月"_s);
}

// The paths the server was asked for, in order.
QStringList askedPaths(const TestHttpServer &server)
{
    QStringList paths;
    for (const TestHttpServer::Request &request : server.requests())
        paths.append(request.path);
    return paths;
}

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void startUp();
    void startWaitsForTheRelayHost();
    void quotaRequestsDoNotPileUp();
    void addLinksNeedsAGroupAndAnIdleWindow();
    void storedGroupChoiceIsRewritten();
    void filterBar();
    void keywordListCount_data();
    void keywordListCount();
    void groupCommands();
    void groupNameRefusals_data();
    void groupNameRefusals();
    void renameToTheSameName_data();
    void renameToTheSameName();
    void deleteActsOnWholeGroupNames();
    void rowCommands();
    void commandsAreOneActionEach_data();
    void commandsAreOneActionEach();
    void moveToGroup();
    void checkMarks();
    void reloadsKeepMarksAndSort_data();
    void reloadsKeepMarksAndSort();
    void sorting();
    void exitPathSavesOptions();
    void saveFileFieldAndDriverCommand();
    void outsideTextsShowAsTheyAre();
    void onlineUpdateSkipsExitPath();
    void failedLoadRecovers();
    void quotaPaneAndDebugLog();
    void cancelledLoadKeepsTheWindowUsable();
    void longLoadLeavesTheWindowResponsive();
    void aboutBoxAndAddresses();
    void relaySettingsApplyAtOnce();
    void installedCopyKeepsItsFilesWithTheUser();
    void firstStartGuides_data();
    void firstStartGuides();
    void emptyStoreShowsHowToBegin();
    void listWidthsAndSortSurviveARestart();
    void listKeys();
    void groupRulesFromTheGroupMenu();
    void trayShowsTheWindowAsItWas_data();
    void trayShowsTheWindowAsItWas();
    // Runs the application's own event loop: keep it last.
    void exitFromTheTrayEndsTheProgram();
};

// Counts the requests to end the application's event loop.
class QuitCounter : public QObject
{
public:
    int count = 0;

    QuitCounter() { qApp->installEventFilter(this); }
    ~QuitCounter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            ++count;
        return false;
    }
};

// Receives the addresses the window hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

void TestMainWindow::startUp()
{
    Fixture fixture;
    fixture.store.exec(u"update _Parameter set ParaValue='B,A' where NM=4"_s);
    fixture.start();
    TfrmFromDownload &window = *fixture.window;

    QCOMPARE(window.relaySettings().Host, fixture.server.hostAndPort());
    QCOMPARE(window.relaySettings().ServiceURL,
             u"http://"_s + fixture.server.hostAndPort() + u"/openapi/getdata.aspx"_s);
    QCOMPARE(window.windowTitle(), u"岚鹊宝贝助手 V2.10"_s);
    QCOMPARE(fixture.label(u"_VersionStatus"_s)->text(), u"版本:2.10.0.3"_s);
    QCOMPARE(fixture.label(u"_LoginInfo"_s)->text(), u"第一行 第二行"_s);
    QCOMPARE(fixture.find<MarqueeLabel>(u"_Status_TBATips"_s)->text(), u"提示一"_s);
    QTRY_COMPARE(fixture.find<QPushButton>(u"_PanelFlow"_s)->text(), u"当月淘宝API剩余流量:999"_s);
    QVERIFY(fixture.find<QPushButton>(u"_PanelFlow"_s)->isVisibleTo(&window));
    QVERIFY(QFile::exists(fixture.setup.programFolder + u"ORVTips.txt"_s));

    // Options created with their defaults and shown.
    QCOMPARE(fixture.option(501), u"1"_s);
    QCOMPARE(fixture.option(603), u"0"_s);
    QCOMPARE(fixture.option(604), u"0"_s);
    QCOMPARE(fixture.option(605), u"1"_s);
    QVERIFY(fixture.find<QCheckBox>(u"_chkClearLink"_s)->isChecked());
    QCOMPARE(fixture.find<QCheckBox>(u"chkContinuePastFailure"_s)->text(),
             u"下载失败时继续下一个宝贝"_s);
    QVERIFY(!fixture.find<QCheckBox>(u"chkContinuePastFailure"_s)->isChecked());
    QCOMPARE(fixture.find<QCheckBox>(u"chkSkipPackaged"_s)->text(),
             u"追加时跳过已在数据包中的宝贝"_s);
    QVERIFY(fixture.find<QCheckBox>(u"chkSkipPackaged"_s)->isChecked());
    QVERIFY(!fixture.find<QCheckBox>(u"_PagePrice"_s)->isChecked());
    QVERIFY(fixture.find<QLineEdit>(u"_SaveFile"_s)->text().contains(u"淘宝助理数据包_"_s));
    // Stored as shown, with the platform's separators.
    QCOMPARE(fixture.option(500), fixture.find<QLineEdit>(u"_SaveFile"_s)->text());

    // The list, the group choice and the totals.
    QCOMPARE(fixture.find<CheckedComboBox>(u"_Group"_s)->text(), u"B,A"_s);
    QCOMPARE(fixture.model()->rowCount(), 4);
    QCOMPARE(fixture.label(u"_StatusBar"_s)->text(), u" 共 4 项  ,  当前显示4 项"_s);
    QCOMPARE(fixture.find<QComboBox>(u"_cmbKeyword"_s)->currentIndex(), 0);
}

void TestMainWindow::startWaitsForTheRelayHost()
{
    Fixture fixture;
    TestHttpServer::Response slow;
    slow.body = "<remoteip>" + fixture.server.hostAndPort().toLatin1() + "</remoteip>";
    slow.delayMs = 1500;
    fixture.server.serve(u"/remoteip.htm"_s, slow);
    fixture.setup.settings.RelayHost = u"default.invalid"_s;
    fixture.window = std::make_unique<TfrmFromDownload>(fixture.setup);
    RecordingPrompt prompt;
    fixture.window->show();
    QTRY_COMPARE(fixture.model()->rowCount(), 4);
    fixture.find<QLineEdit>(u"_SaveFile"_s)
        ->setText(QDir::toNativeSeparators(fixture.store.filePath(u"pkg.csv"_s)));

    // Until the maker's site answers, the start command does nothing, by button or by menu.
    QVERIFY(!fixture.window->relayHostKnown());
    auto *start = fixture.find<QAction>(u"_Start"_s);
    QTest::mouseClick(fixture.find<QToolButton>(u"_Start"_s), Qt::LeftButton);
    start->trigger();
    QVERIFY(prompt.shown().isEmpty());
    QVERIFY(!fixture.window->progressPanel()->isBusy());
    QVERIFY(!start->isEnabled());
    QCOMPARE(fixture.window->relaySettings().Host, u"default.invalid"_s);
    // The quota is asked of the relay, so it waits too.
    QVERIFY(!fixture.find<QPushButton>(u"_PanelFlow"_s)->isVisibleTo(fixture.window.get()));

    QTRY_VERIFY_WITH_TIMEOUT(fixture.window->relayHostKnown(), 10000);
    QVERIFY(start->isEnabled());
    QCOMPARE(fixture.window->relaySettings().Host, fixture.server.hostAndPort());
    QCOMPARE(fixture.window->relaySettings().RefererURL,
             u"http://"_s + fixture.server.hostAndPort());
    QTRY_COMPARE(fixture.find<QPushButton>(u"_PanelFlow"_s)->text(), u"当月淘宝API剩余流量:999"_s);
    const QStringList asked = askedPaths(fixture.server);
    QVERIFY(asked.indexOf(u"/remoteip.htm"_s) < asked.indexOf(u"/Orvane/getflow.asp"_s));
    QVERIFY(asked.indexOf(u"/openapi/getdata.aspx"_s) < 0);
}

void TestMainWindow::quotaRequestsDoNotPileUp()
{
    Fixture fixture;
    fixture.start();
    // Each answer tells how many requests the relay has had: the quota it counts down.
    int asked = 0;
    fixture.server.answer(u"/Orvane/getflow.asp"_s, [&asked](const TestHttpServer::Request &) {
        TestHttpServer::Response slow;
        slow.body = QByteArray::number(700 - ++asked);
        slow.contentType = "text/plain";
        slow.delayMs = 300;
        return slow;
    });
    fixture.server.clearRequests();
    auto *pane = fixture.find<QPushButton>(u"_PanelFlow"_s);

    // The run asks after every relay answer: each call returns at once, and the calls that
    // come while a request is under way make one more request between them, once it is in.
    fixture.window->GetFlow();
    QCOMPARE(pane->text(), u"Loading..."_s);
    QVERIFY(fixture.server.requests().isEmpty());
    QTRY_COMPARE(fixture.server.requests().size(), 1);
    fixture.window->GetFlow();
    QTest::qWait(50);
    fixture.window->GetFlow();
    // The pane ends with an answer given after the last call, not one the relay gave before.
    QTRY_COMPARE(pane->text(), u"当月淘宝API剩余流量:698"_s);
    QTest::qWait(400);
    QCOMPARE(askedPaths(fixture.server),
             QStringList({u"/Orvane/getflow.asp"_s, u"/Orvane/getflow.asp"_s}));
    QCOMPARE(pane->text(), u"当月淘宝API剩余流量:698"_s);

    fixture.window->GetFlow(); // all answers are in: the next call asks again
    QTRY_COMPARE(fixture.server.requests().size(), 3);
    QTRY_COMPARE(pane->text(), u"当月淘宝API剩余流量:697"_s);
}

void TestMainWindow::storedGroupChoiceIsRewritten()
{
    Fixture fixture;
    fixture.store.exec(u"update _Parameter set ParaValue='gone,a' where NM=4"_s);
    fixture.start();
    QCOMPARE(fixture.find<CheckedComboBox>(u"_Group"_s)->text(), u"A"_s);
    QCOMPARE(fixture.option(GroupChoiceOption), u"A"_s);
    QCOMPARE(fixture.shownIds(), QStringList{u"4"_s});
}

void TestMainWindow::filterBar()
{
    Fixture fixture;
    fixture.start();
    auto *status = fixture.find<QComboBox>(u"cmbStatus"_s);
    auto *keyword = fixture.find<QLineEdit>(u"_Keyword"_s);
    auto *mode = fixture.find<QComboBox>(u"_cmbKeyword"_s);

    keyword->setText(u"title"_s);
    QTest::keyClick(keyword, Qt::Key_Return);
    QCOMPARE(fixture.shownIds(), (QStringList{u"2"_s, u"3"_s}));

    mode->setCurrentIndex(1);
    QVERIFY(!keyword->isEnabled());
    QVERIFY(fixture.find<QWidget>(u"_listkeyword"_s)->isVisible());
    fixture.find<QPlainTextEdit>(u"_List"_s)->setPlainText(u"four\n\nthree"_s);
    QCOMPARE(fixture.label(u"_ListTotal"_s)->text(), u"共 2 项"_s);
    fixture.find<QToolButton>(u"_Refresh"_s)->click();
    QCOMPARE(fixture.shownIds(), (QStringList{u"3"_s, u"4"_s}));

    mode->setCurrentIndex(0);
    keyword->clear();
    fixture.store.exec(u"update TB_URL set IsDownload=1 where num_iid='1'"_s);
    status->setCurrentIndex(1);
    fixture.find<QToolButton>(u"_Refresh"_s)->click();
    QCOMPARE(fixture.shownIds(), QStringList{u"1"_s});
    QCOMPARE(fixture.model()->index(0, 0).data().toString(), u"已下载"_s);
    QCOMPARE(fixture.label(u"_StatusBar"_s)->text(), u" 共 4 项  ,  当前显示1 项"_s);
}

void TestMainWindow::keywordListCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");

    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("one line") << u"four"_s << 1;
    QTest::newRow("final line break") << u"four\nthree\n"_s << 2;
    QTest::newRow("empty line between") << u"four\n\nthree"_s << 2;
    QTest::newRow("only line breaks") << u"\n\n"_s << 0;
    QTest::newRow("a blank is a keyword") << u" \nfour"_s << 2;
}

void TestMainWindow::keywordListCount()
{
    QFETCH(QString, text);
    QFETCH(int, count);

    Fixture fixture;
    fixture.start();
    fixture.find<QComboBox>(u"_cmbKeyword"_s)->setCurrentIndex(1);
    auto *list = fixture.find<QPlainTextEdit>(u"_List"_s);
    list->setPlainText(u"x"_s);
    list->setPlainText(text);
    QCOMPARE(fixture.label(u"_ListTotal"_s)->text(), u"共 %1 项"_s.arg(count));
}

void TestMainWindow::groupCommands()
{
    Fixture fixture;
    fixture.start();
    RecordingPrompt prompt;
    auto *groups = fixture.find<CheckedComboBox>(u"_Group"_s);

    prompt.enterNext(u"  O'Neil  "_s);
    fixture.trigger(u"N5"_s);
    QCOMPARE(prompt.last().text, u"新建组完成,请确认."_s);
    QVERIFY(groups->names().contains(u"O'Neil"_s)); // stored trimmed

    prompt.enterNext(u"A"_s);
    fixture.trigger(u"N5"_s);
    QCOMPARE(prompt.last().text, u"\"A\"该组已存在,请重新输入组名."_s);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Warning);
    prompt.enterNext(QString());
    fixture.trigger(u"N5"_s);
    QCOMPARE(prompt.last().text, u"新建失败,组名不能为空."_s);

    fixture.trigger(u"N6"_s);
    QCOMPARE(prompt.last().text, u"请选择组.(如果选择多组,将以第一个组为准)"_s);

    // Rename acts on the group checked first.
    groups->setNameChecked(u"O'Neil"_s, true);
    groups->setNameChecked(u"A"_s, true);
    prompt.enterNext(u"B"_s);
    fixture.trigger(u"N6"_s);
    QCOMPARE(prompt.last().text, u"\"B\"该组已存在,请重新输入组名."_s);
    prompt.enterNext(u"C's"_s);
    fixture.trigger(u"N6"_s);
    QCOMPARE(prompt.shown().at(prompt.shown().size() - 2).caption, u"修改组名:\"O'Neil\""_s);
    QCOMPARE(prompt.last().text, u"修改组名完成,请确认."_s);
    QVERIFY(groups->names().contains(u"C's"_s));

    // Delete the two checked groups A and C's, with A's row.
    groups->uncheckAll();
    groups->setNameChecked(u"A"_s, true);
    groups->setNameChecked(u"C's"_s, true);
    prompt.answerNext(Prompt::Answer::Yes);
    fixture.trigger(u"N7"_s);
    const auto question = prompt.shown().at(prompt.shown().size() - 2);
    QCOMPARE(question.text,
             u"是否要删除所选组:\"A,C's\"\r\n\r\n注意:删除组将会删除该组下所有人员,是否继续?"_s);
    QCOMPARE(prompt.last().text, u"删除组完成,请确认."_s);
    QCOMPARE(groups->names(), QStringList{u"B"_s});
    QCOMPARE(fixture.shownIds(), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}

void TestMainWindow::groupNameRefusals_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("warning");

    const QString comma = u"组名不能包含逗号\",\",请重新输入组名."_s;
    QTest::newRow("create: exists")
        << u"N5"_s << u"A"_s << u"\"A\"该组已存在,请重新输入组名."_s << true;
    QTest::newRow("create: exists in another case")
        << u"N5"_s << u" a "_s << u"\"a\"该组已存在,请重新输入组名."_s << true;
    QTest::newRow("create: comma") << u"N5"_s << u"男装,女装"_s << comma << true;
    QTest::newRow("create: empty") << u"N5"_s << u"  "_s << u"新建失败,组名不能为空."_s << false;
    QTest::newRow("rename: exists")
        << u"N6"_s << u"A"_s << u"\"A\"该组已存在,请重新输入组名."_s << true;
    QTest::newRow("rename: exists in another case")
        << u"N6"_s << u"a"_s << u"\"a\"该组已存在,请重新输入组名."_s << true;
    QTest::newRow("rename: comma") << u"N6"_s << u"男装,女装"_s << comma << true;
    QTest::newRow("rename: empty") << u"N6"_s << QString() << u"修改失败,组名不能为空."_s << false;
}

void TestMainWindow::groupNameRefusals()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(bool, warning);

    Fixture fixture;
    fixture.start();
    RecordingPrompt prompt;
    auto *groups = fixture.find<CheckedComboBox>(u"_Group"_s);
    groups->setNameChecked(u"B"_s, true);

    prompt.enterNext(typed);
    fixture.trigger(command);
    QCOMPARE(prompt.shown().size(), 2);
    QCOMPARE(prompt.last().text, message);
    QCOMPARE(prompt.last().caption, u"提示"_s);
    QCOMPARE(prompt.last().icon, warning ? Prompt::Icon::Warning : Prompt::Icon::Information);
    QCOMPARE(fixture.storedGroups(), (QStringList{u"B"_s, u"A"_s}));
    QCOMPARE(groups->names(), (QStringList{u"B"_s, u"A"_s}));
}

void TestMainWindow::renameToTheSameName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("same name") << u"B"_s << QStringList{u"B"_s, u"A"_s} << QStringList();
    QTest::newRow("same name with blanks")
        << u"  B "_s << QStringList{u"B"_s, u"A"_s} << QStringList();
    QTest::newRow("letter case only")
        << u"b"_s << QStringList{u"b"_s, u"A"_s} << QStringList{u"修改组名完成,请确认."_s};
}

void TestMainWindow::renameToTheSameName()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, messages);

    Fixture fixture;
    fixture.start();
    RecordingPrompt prompt;
    fixture.find<CheckedComboBox>(u"_Group"_s)->setNameChecked(u"B"_s, true);
    prompt.enterNext(typed);
    fixture.trigger(u"N6"_s);
    QStringList shown;
    for (const RecordingPrompt::Shown &box : prompt.shown().mid(1))
        shown.append(box.text);
    QCOMPARE(shown, messages);
    QCOMPARE(fixture.storedGroups(), stored);
    QCOMPARE(fixture.store.column(u"select count(*) from TB_URL where uGroup=1"_s),
             QStringList{u"3"_s});
}

void TestMainWindow::deleteActsOnWholeGroupNames()
{
    Fixture fixture;
    // A store from elsewhere may hold a name with the selector's separator in it.
    fixture.store.exec(
        u"insert into TB_Groups(GroupName,Tag) values ('男装',0),('女装',0),('男装,女装',0)"_s);
    fixture.store.exec(u"insert into TB_URL(tag,uGroup,num_iid,detail_url,title) values "
                       u"(0,3,'5','http://item.taobao.com/item.htm?id=5','men'),"
                       u"(0,4,'6','http://item.taobao.com/item.htm?id=6','women'),"
                       u"(0,5,'7','http://item.taobao.com/item.htm?id=7','both')"_s);
    fixture.start();
    RecordingPrompt prompt;
    fixture.find<CheckedComboBox>(u"_Group"_s)->setNameChecked(u"男装,女装"_s, true);

    prompt.answerNext(Prompt::Answer::Yes);
    fixture.trigger(u"N7"_s);
    QCOMPARE(prompt.last().text, u"删除组完成,请确认."_s);
    QCOMPARE(fixture.storedGroups(), (QStringList{u"B"_s, u"A"_s, u"男装"_s, u"女装"_s}));
    QCOMPARE(fixture.store.column(u"select num_iid from TB_URL order by num_iid"_s),
             (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s}));
}

void TestMainWindow::rowCommands()
{
    Fixture fixture;
    fixture.start();
    RecordingPrompt prompt;

    fixture.trigger(u"N1"_s);
    QCOMPARE(prompt.last().text, u"请选择要删除的项"_s);

    // Copy the titles of rows whose first title is empty: two lines.
    fixture.selectRows({0, 1, 2});
    fixture.trigger(u"N10"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"title two\r\ntitle, three"_s);
    fixture.trigger(u"URL1"_s);
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(
        u"http://item.taobao.com/item.htm?id=1\r\n"_s));

    // Export the selected rows.
    const QString exported = fixture.store.filePath(u"rows.csv"_s);
    QFile file(exported);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("an older export\r\n").repeated(10));
    file.close();
    prompt.chooseFileNext(exported);
    fixture.trigger(u"N13"_s);
    QCOMPARE(prompt.last().text, u"完成另存，请确认."_s);
    const RecordingPrompt::Shown dialog = prompt.shown().at(prompt.shown().size() - 2);
    QCOMPARE(dialog.kind, u"save"_s);
    QVERIFY(!dialog.confirmsOverwrite); // an existing file is replaced without asking
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = DecodeGb18030(file.readAll());
    file.close();
    QCOMPARE(written.count(u"\r\n"_s), 3);
    QVERIFY(!written.contains(u"older"_s));

    prompt.answerNext(Prompt::Answer::No);
    fixture.trigger(u"N1"_s);
    QCOMPARE(prompt.last().text, u"是否要删除选中的 3 个项?"_s);
    QCOMPARE(fixture.model()->rowCount(), 4);

    fixture.selectRows({1});
    prompt.answerNext(Prompt::Answer::Yes);
    fixture.trigger(u"N1"_s);
    QCOMPARE(prompt.last().text, u"是否要删除: http://item.taobao.com/item.htm?id=2"_s);
    QCOMPARE(fixture.shownIds(), (QStringList{u"1"_s, u"3"_s, u"4"_s}));
}

void TestMainWindow::commandsAreOneActionEach_data()
{
    QTest::addColumn<QString>("place");        // a menu or a button
    QTest::addColumn<QStringList>("commands"); // its actions in order; "-" a separator

    QTest::newRow("list menu") << u"_PopupMenu"_s << QStringList{u"A1"_s,
                                                                 u"-"_s,
                                                                 u"N4"_s,
                                                                 u"N9"_s,
                                                                 u"N17"_s,
                                                                 u"N18"_s,
                                                                 u"N_CheckFailed"_s,
                                                                 u"-"_s,
                                                                 u"N1"_s,
                                                                 u"-"_s,
                                                                 u"N12"_s,
                                                                 u"N13"_s,
                                                                 u"_MoveTo"_s,
                                                                 u"-"_s,
                                                                 u"_AccessURL"_s};
    QTest::newRow("copy menu") << u"N12"_s << QStringList{u"URL1"_s, u"N10"_s};
    QTest::newRow("selection menu")
        << u"PopupMenu1"_s << QStringList{u"A1"_s, u"-"_s, u"N4"_s, u"N9"_s, u"N17"_s, u"N18"_s};
    QTest::newRow("group menu") << u"_PopupMenuGroup"_s
                                << QStringList{u"N5"_s,           u"N6"_s, u"N7"_s,
                                               u"N_GroupRules"_s, u"-"_s,  u"N14"_s};
    QTest::newRow("tray menu") << u"_PopupMenuTray"_s << QStringList{u"N87"_s, u"-"_s, u"N89"_s};
    QTest::newRow("delete button") << u"RzToolButton7"_s << QStringList{u"N1"_s};
    QTest::newRow("update button") << u"RzToolButton3"_s << QStringList{u"U1"_s};
    QTest::newRow("help button") << u"RzToolButton5"_s << QStringList{u"H2"_s};
    QTest::newRow("start button") << u"_Start"_s << QStringList{u"_Start"_s};
    QTest::newRow("folder button") << u"RzToolButton4"_s << QStringList{u"RzToolButton4"_s};
    QTest::newRow("minimise button") << u"RzToolButton1"_s << QStringList{u"RzToolButton1"_s};
    QTest::newRow("add-links button") << u"_SearchURL"_s << QStringList{u"_SearchURL"_s};
}

void TestMainWindow::commandsAreOneActionEach()
{
    QFETCH(QString, place);
    QFETCH(QStringList, commands);

    Fixture fixture;
    fixture.start();
    QStringList found;
    if (auto *button = fixture.window->findChild<QToolButton *>(place)) {
        QVERIFY(button->defaultAction());
        found.append(button->defaultAction()->objectName());
    } else {
        for (const QAction *action : fixture.find<QMenu>(place)->actions()) {
            if (action->isSeparator())
                found.append(u"-"_s);
            else if (action->menu())
                found.append(action->menu()->objectName());
            else
                found.append(action->objectName());
        }
    }
    QCOMPARE(found, commands);
    // Each command is one action wherever it shows.
    for (const QString &command : commands) {
        if (command != u"-" && command != u"N12")
            QCOMPARE(fixture.window->findChildren<QAction *>(command).size(), 1);
    }
}

void TestMainWindow::moveToGroup()
{
    Fixture fixture;
    fixture.start();
    RecordingPrompt prompt;
    fixture.trigger(u"_MoveTo"_s);
    QCOMPARE(prompt.last().text, u"请选择要移动到组的项"_s);

    fixture.selectRows({0, 1});
    QStringList offered;
    int preselected = -1;
    bool stayedAfterNo = false;
    QTimer::singleShot(0, fixture.window.get(), [&] {
        auto *dialog = fixture.window->findChild<QDialog *>(u"frmMoveToGroup"_s);
        auto *names = dialog->findChild<QComboBox *>(u"_Group"_s);
        for (int i = 0; i < names->count(); ++i)
            offered.append(names->itemText(i));
        preselected = names->currentIndex();
        names->setCurrentIndex(1);
        prompt.answerNext(Prompt::Answer::No); // the dialog stays
        dialog->findChild<QPushButton *>(u"RzBitBtn1"_s)->click();
        stayedAfterNo = dialog->isVisible();
        prompt.answerNext(Prompt::Answer::Yes);
        dialog->findChild<QPushButton *>(u"RzBitBtn1"_s)->click();
    });
    fixture.trigger(u"_MoveTo"_s);

    QCOMPARE(offered, (QStringList{u"B"_s, u"A"_s}));
    QCOMPARE(preselected, 0);
    QVERIFY(stayedAfterNo);
    QCOMPARE(prompt.shown().at(1).text, u"确定要将所选的 2 项移动到组\"A\" 吗?"_s);
    QCOMPARE(prompt.last().text, u"完成移动到组,共移动 2 项，请确认."_s);
    QSqlQuery query(fixture.store.db());
    QVERIFY(query.exec(u"select count(*) from TB_URL where uGroup=2"_s) && query.next());
    QCOMPARE(query.value(0).toInt(), 3);
}

void TestMainWindow::checkMarks()
{
    Fixture fixture;
    fixture.start();
    SourceListModel *model = fixture.model();
    QVERIFY(!model->row(2).checked);

    model->setChecked(0, false);
    fixture.find<QToolButton>(u"_Refresh"_s)->click(); // saves, then reloads
    QVERIFY(!model->row(0).checked);

    // A reload after a delete keeps the marks set since the last one.
    model->setChecked(1, false);
    RecordingPrompt prompt;
    prompt.answerNext(Prompt::Answer::Yes);
    fixture.selectRows({3});
    fixture.trigger(u"N1"_s);
    QVERIFY(!model->row(1).checked);

    fixture.selectRows({0, 2});
    fixture.trigger(u"N17"_s);
    QVERIFY(model->row(0).checked && model->row(2).checked);
    fixture.trigger(u"N9"_s);
    QVERIFY(!model->row(1).checked);
    auto *select = fixture.find<QCheckBox>(u"_Select"_s);
    select->click();
    QVERIFY(model->row(0).checked && model->row(1).checked && model->row(2).checked);
}

void TestMainWindow::reloadsKeepMarksAndSort_data()
{
    QTest::addColumn<QString>("reload");
    QTest::addColumn<QStringList>("ids");

    const QStringList all{u"2"_s, u"3"_s, u"1"_s, u"4"_s};
    const QStringList withoutFour{u"2"_s, u"3"_s, u"1"_s};
    QTest::newRow("delete a row") << u"delete"_s << withoutFour;
    QTest::newRow("move a row") << u"move"_s << all;
    QTest::newRow("delete a group") << u"group"_s << withoutFour;
    QTest::newRow("links added") << u"add"_s << all;
}

void TestMainWindow::reloadsKeepMarksAndSort()
{
    QFETCH(QString, reload);
    QFETCH(QStringList, ids);

    Fixture fixture;
    fixture.start();
    SourceListModel *model = fixture.model();
    const auto rowOf = [&](const QString &id) {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->row(row).numIid == id)
                return row;
        return -1;
    };
    emit fixture.view()->horizontalHeader()->sectionClicked(3); // 总销量, largest first
    QCOMPARE(fixture.shownIds(), (QStringList{u"2"_s, u"3"_s, u"1"_s, u"4"_s}));
    // Marks changed on the list only: 2 was checked, 3 was not.
    model->setChecked(rowOf(u"2"_s), false);
    model->setChecked(rowOf(u"3"_s), true);

    RecordingPrompt prompt;
    if (reload == u"delete") {
        prompt.answerNext(Prompt::Answer::Yes);
        fixture.selectRows({rowOf(u"4"_s)});
        fixture.trigger(u"N1"_s);
    } else if (reload == u"move") {
        fixture.selectRows({rowOf(u"1"_s)});
        QTimer::singleShot(0, fixture.window.get(), [&] {
            auto *dialog = fixture.window->findChild<QDialog *>(u"frmMoveToGroup"_s);
            dialog->findChild<QComboBox *>(u"_Group"_s)->setCurrentIndex(1);
            prompt.answerNext(Prompt::Answer::Yes);
            dialog->findChild<QPushButton *>(u"RzBitBtn1"_s)->click();
        });
        fixture.trigger(u"_MoveTo"_s);
        QCOMPARE(prompt.last().text, u"完成移动到组,共移动 1 项，请确认."_s);
    } else if (reload == u"group") {
        fixture.find<CheckedComboBox>(u"_Group"_s)->setNameChecked(u"A"_s, true);
        prompt.answerNext(Prompt::Answer::Yes);
        fixture.trigger(u"N7"_s);
        QCOMPARE(prompt.last().text, u"删除组完成,请确认."_s);
    } else {
        fixture.window->RefreshData(); // as after the add-links dialog
    }

    QVERIFY(!model->row(rowOf(u"2"_s)).checked);
    QVERIFY(model->row(rowOf(u"3"_s)).checked);
    QVERIFY(model->row(rowOf(u"1"_s)).checked);
    QCOMPARE(fixture.store.column(u"select num_iid from TB_URL where bcheck=1 order by num_iid"_s),
             ids.contains(u"4"_s) ? QStringList({u"1"_s, u"3"_s, u"4"_s})
                                  : QStringList({u"1"_s, u"3"_s}));
    QCOMPARE(fixture.shownIds(), ids);
}

void TestMainWindow::sorting()
{
    Fixture fixture;
    fixture.start();
    QHeaderView *header = fixture.view()->horizontalHeader();
    fixture.selectRows({0, 3});     // items 1 and 4
    emit header->sectionClicked(3); // 总销量: the first click sorts descending
    QCOMPARE(fixture.shownIds(), (QStringList{u"2"_s, u"3"_s, u"1"_s, u"4"_s}));
    // The selection follows its rows.
    QList<int> selected;
    for (const QModelIndex &index : fixture.view()->selectionModel()->selectedRows())
        selected.append(index.row());
    std::sort(selected.begin(), selected.end());
    QCOMPARE(selected, (QList<int>{2, 3}));
    QVERIFY(fixture.window->sourceList()->SortAscending);
    emit header->sectionClicked(2); // 宝贝名称 next: ascending
    QCOMPARE(fixture.model()->row(0).title, QString());
    QCOMPARE(fixture.model()->row(3).title, u"title, three"_s); // " " sorts before ","
}

void TestMainWindow::saveFileFieldAndDriverCommand()
{
    Fixture fixture;
    fixture.start();
    RecordingPrompt prompt;
    // Nothing is registered here, so no success is claimed.
    fixture.trigger(u"MenuItem3"_s);
#ifdef Q_OS_WIN
    QCOMPARE(prompt.last().text, u"成功安装 SQL CE 驱动,请重新运行岚鹊宝贝助手."_s);
#else
    QCOMPARE(prompt.last().text, u"本系统无需安装 SQL CE 动态库."_s);
#endif
    QCOMPARE(prompt.last().caption, u"提示"_s);
    prompt.clear();

    auto *saveFile = fixture.find<QLineEdit>(u"_SaveFile"_s);
    const QString chosen = fixture.setup.programFolder + u"chosen.csv"_s;
    prompt.chooseFileNext(chosen);
    QTest::mouseDClick(saveFile, Qt::LeftButton, {}, QPoint(10, saveFile->height() / 2));
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.last().kind, u"save"_s);
    QCOMPARE(prompt.last().caption, u"保存的文件位置及名称:"_s);
    QCOMPARE(saveFile->text(), QDir::toNativeSeparators(chosen));
}

void TestMainWindow::outsideTextsShowAsTheyAre()
{
    Fixture fixture;
    const QString markup = u"<img src=\"no-such-picture.png\">"_s;
    fixture.setup.settings.NoticeText = u"更新"_s + markup;
    // One line of tips, 98 KB long.
    QString tips;
    for (int i = 0; tips.size() < 98 * 1024; ++i)
        tips += u"提示%1 "_s.arg(i);
    fixture.server.serve(u"/tips/ORVTIPS.asp"_s, EncodeGb18030(tips), "text/plain");
    fixture.start();

    QLabel *notice = fixture.label(u"_LoginInfo"_s);
    QCOMPARE(notice->text(), u"更新"_s + markup);
    QCOMPARE(notice->textFormat(), Qt::PlainText);
    QCOMPARE(fixture.label(u"_VersionStatus"_s)->textFormat(), Qt::PlainText);
    QCOMPARE(fixture.label(u"_StatusBar"_s)->textFormat(), Qt::PlainText);
    QCOMPARE(fixture.label(u"_lblCaption"_s)->textFormat(), Qt::PlainText);

    auto *pane = fixture.find<MarqueeLabel>(u"_Status_TBATips"_s);
    QVERIFY(!pane->text().isEmpty());
    QVERIFY(pane->text().size() <= MarqueeLabel::MaxShownChars);
    QVERIFY(tips.startsWith(pane->text()));
}

void TestMainWindow::exitPathSavesOptions()
{
    Fixture fixture;
    fixture.start();
    fixture.find<QCheckBox>(u"_PagePrice"_s)->setChecked(true);
    fixture.find<QCheckBox>(u"_chkClearLink"_s)->setChecked(false);
    fixture.find<QCheckBox>(u"chkContinuePastFailure"_s)->setChecked(true);
    fixture.find<QCheckBox>(u"chkSkipPackaged"_s)->setChecked(false);
    fixture.model()->setChecked(3, false);
    const QString output = QDir::toNativeSeparators(fixture.store.filePath(u"出/包.csv"_s));
    fixture.find<QLineEdit>(u"_SaveFile"_s)->setText(output);
    fixture.window->close();
    QCOMPARE(fixture.option(500), output);
    QCOMPARE(fixture.option(601), u"1"_s);
    QCOMPARE(fixture.option(501), u"0"_s);
    QCOMPARE(fixture.option(603), u"0"_s);
    QCOMPARE(fixture.option(604), u"1"_s);
    QCOMPARE(fixture.option(605), u"0"_s);
    QSqlQuery query(fixture.store.db());
    QVERIFY(query.exec(u"select bcheck from TB_URL where num_iid='4'"_s) && query.next());
    QCOMPARE(query.value(0).toInt(), 0);
}

void TestMainWindow::onlineUpdateSkipsExitPath()
{
    Fixture fixture;
    const QString updater = UpdaterFileName();
    QVERIFY(QFile::copy(QStringLiteral(ORVANE_STANDIN_UPDATER), fixture.store.filePath(updater)));
    fixture.start();
    RecordingPrompt prompt;
    fixture.find<QCheckBox>(u"_PagePrice"_s)->setChecked(true);

    prompt.answerNext(Prompt::Answer::No);
    fixture.trigger(u"U1"_s);
    QVERIFY(fixture.window->isVisible());
    QCOMPARE(prompt.last().text, u"是否要执行在线升级?"_s);
    QCOMPARE(prompt.last().caption, u"在线升级"_s);

    QVERIFY(!QFile::exists(fixture.store.filePath(u"update-ran.txt"_s)));

    prompt.answerNext(Prompt::Answer::Yes);
    fixture.trigger(u"U1"_s);
    QVERIFY(!fixture.window->isVisible());
    QCOMPARE(fixture.option(601), u"0"_s); // not saved

    QFile mark(fixture.store.filePath(u"update-ran.txt"_s));
    QTRY_VERIFY_WITH_TIMEOUT(mark.exists(), 10000);
    QVERIFY(mark.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(mark.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), u"arguments: 0"_s); // the updater takes none
    QCOMPARE(QFileInfo(lines.at(1)).canonicalFilePath(),
             QFileInfo(fixture.store.path()).canonicalFilePath());
}

void TestMainWindow::failedLoadRecovers()
{
    Fixture fixture;
    fixture.start();
    RecordingPrompt prompt;
    fixture.store.exec(u"alter table TB_URL rename to TB_URL_gone"_s);
    fixture.find<QToolButton>(u"_Refresh"_s)->click();
    QCOMPARE(prompt.last().caption, u"错误"_s);
    QVERIFY(!fixture.find<QWidget>(u"_ProcessPanel"_s)->isVisible());
    QVERIFY(fixture.find<QWidget>(u"_PanelMain"_s)->isEnabled());
    fixture.store.exec(u"alter table TB_URL_gone rename to TB_URL"_s);
    fixture.find<QToolButton>(u"_Refresh"_s)->click();
    QCOMPARE(fixture.model()->rowCount(), 4);
}

void TestMainWindow::quotaPaneAndDebugLog()
{
    Fixture fixture;
    fixture.start();
    auto *debug = fixture.find<QPlainTextEdit>(u"_Debug"_s);
    QVERIFY(!debug->isVisible());
    QTest::keyClick(fixture.window.get(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(debug->isVisible());

    auto *pane = fixture.find<QPushButton>(u"_PanelFlow"_s);
    fixture.server.clearRequests();
    fixture.find<QWidget>(u"_ProcessPanel"_s)->show(); // as during a download run
    pane->click();
    QTest::qWait(50);
    QVERIFY(fixture.server.requests().isEmpty());
    fixture.find<QWidget>(u"_ProcessPanel"_s)->hide();
    pane->click();
    QTRY_COMPARE(fixture.server.requests().size(), 1);
    QVERIFY(debug->toPlainText().contains(u"/Orvane/getflow.asp?codeid=****"_s));
    QVERIFY(!debug->toPlainText().contains(u"acct"_s));
}

void TestMainWindow::cancelledLoadKeepsTheWindowUsable()
{
    Fixture fixture;
    fixture.start();
    // One row a turn of the event loop: the load is under way when the click comes.
    fixture.window->sourceList()->setLoadStep(1);
    fixture.find<QToolButton>(u"_Refresh"_s)->click();
    QVERIFY(fixture.window->progressPanel()->isBusy());
    QCOMPARE(fixture.label(u"_lblCaption"_s)->text(), u"读取数据中...2/4"_s);
    QVERIFY(!fixture.find<QWidget>(u"_PanelMain"_s)->isEnabled());

    fixture.find<QPushButton>(u"_Cancel"_s)->click();
    QVERIFY(fixture.window->Cancelled());
    QCOMPARE(fixture.shownIds(), QStringList{u"1"_s}); // the row read before the click stays
    QVERIFY(!fixture.find<QWidget>(u"_ProcessPanel"_s)->isVisible());
    QVERIFY(fixture.find<QWidget>(u"_PanelMain"_s)->isEnabled());
    QCOMPARE(fixture.label(u"_StatusBar"_s)->text(), u" 共 4 项  ,  当前显示1 项"_s);
    QTest::qWait(50); // no step of the cancelled load comes after
    QCOMPARE(fixture.model()->rowCount(), 1);

    fixture.find<QToolButton>(u"_Refresh"_s)->click(); // the next search lists everything
    QTRY_COMPARE(fixture.model()->rowCount(), 4);
    QVERIFY(!fixture.window->progressPanel()->isBusy());
}

void TestMainWindow::longLoadLeavesTheWindowResponsive()
{
    Fixture fixture;
    fixture.start();
    SourceListPage *page = fixture.window->sourceList();
    page->setLoadStep(1);
    QSignalSpy loaded(page, &SourceListPage::loaded);
    auto *caption = fixture.label(u"_lblCaption"_s);
    // The test's own timer stands for the window's events: it runs between the steps.
    QStringList captions;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (fixture.window->progressPanel()->isBusy() &&
            (captions.isEmpty() || captions.last() != caption->text()))
            captions.append(caption->text());
    });
    watch.start(0);
    fixture.find<QToolButton>(u"_Refresh"_s)->click();
    QCOMPARE(fixture.model()->rowCount(), 0); // the rows come to the list at once, at the end
    QVERIFY(loaded.wait(10000));
    QCOMPARE(captions,
             (QStringList{u"读取数据中...2/4"_s, u"读取数据中...3/4"_s, u"读取数据中...4/4"_s}));
    QCOMPARE(fixture.model()->rowCount(), 4);
    QCOMPARE(fixture.label(u"_StatusBar"_s)->text(), u" 共 4 项  ,  当前显示4 项"_s);
}

void TestMainWindow::aboutBoxAndAddresses()
{
    Fixture fixture;
    fixture.setup.settings.FeedbackMail = u"help@maker.example"_s;
    fixture.start();

    QString version;
    bool closedByKey = false;
    QTimer::singleShot(0, fixture.window.get(), [&] {
        auto *about = fixture.window->findChild<QDialog *>(u"frmAbout"_s);
        version = about->findChild<QLabel *>(u"_Version"_s)->text();
        QTest::keyClick(about, Qt::Key_W, Qt::ControlModifier);
        closedByKey = !about->isVisible();
    });
    fixture.trigger(u"TindrelA2"_s);
    QCOMPARE(version, u"版本：2.10.0.3"_s);
    QVERIFY(closedByKey);

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(u"http"_s, &catcher, "open");
    QDesktopServices::setUrlHandler(u"mailto"_s, &catcher, "open");
    fixture.trigger(u"H2"_s);
    fixture.trigger(u"TindrelK1"_s);
    fixture.trigger(u"F2"_s);
    fixture.selectRows({2});
    fixture.trigger(u"_AccessURL"_s);
    QDesktopServices::unsetUrlHandler(u"http"_s);
    QDesktopServices::unsetUrlHandler(u"mailto"_s);
    const QString site = u"http://"_s + fixture.server.hostAndPort();
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(site + u"/helporv/"_s), QUrl(site),
                                        QUrl(u"mailto:help@maker.example"_s),
                                        QUrl(u"http://item.taobao.com/item.htm?id=3"_s)}));
}

// The item requests the relay was sent, their bodies in order.
QList<QByteArray> itemRequests(const TestHttpServer &server)
{
    QList<QByteArray> bodies;
    for (const TestHttpServer::Request &request : server.requests()) {
        if (request.path == u"/openapi/getdata.aspx"_s)
            bodies.append(request.body);
    }
    return bodies;
}

void TestMainWindow::relaySettingsApplyAtOnce()
{
    Fixture fixture;
    fixture.start();
    TfrmFromDownload &window = *fixture.window;
    RecordingPrompt prompt;

    QString shownKey;
    QTimer::singleShot(0, &window, [&] {
        auto *dialog = window.findChild<QDialog *>(u"frmRelaySettings"_s);
        QVERIFY(dialog && dialog->isVisible());
        auto *key = dialog->findChild<QLineEdit *>(u"_AppKey"_s);
        shownKey = key->text();
        key->setText(u"newkey"_s);
        dialog->findChild<QLineEdit *>(u"_AccountCode"_s)->setText(u"acct 2"_s);
        dialog->findChild<QPlainTextEdit *>(u"_NoticeText"_s)->setPlainText(u"新公告\n第二行"_s);
        fixture.server.clearRequests();
        dialog->findChild<QPushButton *>(u"_OK"_s)->click();
    });
    fixture.trigger(u"N_RelaySettings"_s);
    QCOMPARE(shownKey, u"12=34"_s); // the window shows the settings in use
    QVERIFY(prompt.shown().isEmpty());

    // Saved, and in use at once: the record, the notice pane, the quota of the new account.
    const AppSettings saved = LoadAppSettings(fixture.setup.programFolder);
    QCOMPARE(saved.AppKey, u"newkey"_s);
    QCOMPARE(saved.AccountCode, u"acct 2"_s);
    QCOMPARE(window.relaySettings().AppKey, u"newkey"_s);
    QCOMPARE(fixture.label(u"_LoginInfo"_s)->text(), u"新公告 第二行"_s);
    QTRY_VERIFY(!fixture.server.requests().isEmpty());
    QCOMPARE(fixture.server.requests().first().path, u"/Orvane/getflow.asp"_s);
    QCOMPARE(fixture.server.requests().first().query, QByteArray("codeid=acct%202"));

    // The next item request carries the new key and account.
    fixture.find<QLineEdit>(u"_SaveFile"_s)
        ->setText(QDir::toNativeSeparators(fixture.store.filePath(u"pkg.csv"_s)));
    prompt.answerNext(Prompt::Answer::Yes);
    fixture.trigger(u"_Start"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!itemRequests(fixture.server).isEmpty(), 10000);
    const QByteArray body = itemRequests(fixture.server).first();
    QVERIFY2(body.startsWith("app_key=newkey&"), body.constData());
    QVERIFY2(body.contains("&codeid=acct%202&"), body.constData());
    // The relay here has no items: the run fails and says so.
    QTRY_VERIFY_WITH_TIMEOUT(!window.progressPanel()->isBusy(), 10000);
}

void TestMainWindow::installedCopyKeepsItsFilesWithTheUser()
{
    Fixture fixture;
    QTemporaryDir programDir;
    const QString updater = UpdaterFileName();
    QVERIFY(QFile::copy(QStringLiteral(ORVANE_STANDIN_UPDATER), programDir.filePath(updater)));
    // An administrator's defaults beside the program, of which the window uses the notice.
    QSettings(programDir.filePath(u"Orvane.ini"_s), QSettings::IniFormat)
        .setValue(u"Relay/NoticeText"_s, fixture.setup.settings.NoticeText);
    QCOMPARE(LoadAppSettings(programDir.path() + u'/').NoticeText,
             fixture.setup.settings.NoticeText);
    fixture.setup.dataFolder = fixture.setup.programFolder;
    fixture.setup.programFolder = programDir.path() + u'/';
    fixture.setup.installedCopy = true;
    fixture.start();
    TfrmFromDownload &window = *fixture.window;
    RecordingPrompt prompt;

    QTimer::singleShot(0, &window, [&] {
        auto *dialog = window.findChild<QDialog *>(u"frmRelaySettings"_s);
        QVERIFY(dialog && dialog->isVisible());
        dialog->findChild<QLineEdit *>(u"_AppKey"_s)->setText(u"newkey"_s);
        dialog->findChild<QPushButton *>(u"_OK"_s)->click();
    });
    fixture.trigger(u"N_RelaySettings"_s);
    QVERIFY(prompt.shown().isEmpty());

    // The tips and the settings went to the data folder, nothing beside the program.
    QVERIFY(QFile::exists(fixture.setup.dataFolder + u"ORVTips.txt"_s));
    QCOMPARE(LoadAppSettings(fixture.setup.dataFolder).AppKey, u"newkey"_s);
    QVERIFY(!QSettings(fixture.setup.dataFolder + u"Orvane.ini"_s, QSettings::IniFormat)
                 .contains(u"Relay/NoticeText"_s)); // left as shipped: not pinned

    // The package manager updates it: said at once, and the window and its options stay.
    fixture.trigger(u"U1"_s);
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.last().caption, u"在线升级"_s);
    QCOMPARE(prompt.last().text, InstalledCopyUpdateText());
    QCOMPARE(prompt.last().icon, Prompt::Icon::Information);
    QVERIFY(window.isVisible());
    QCOMPARE(QDir(programDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{u"Orvane.ini"_s, updater})); // nothing written beside the program
}

void TestMainWindow::firstStartGuides_data()
{
    QTest::addColumn<QString>("appKey");
    QTest::addColumn<QString>("accountCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing set") << QString() << QString()
                                 << u"尚未设置接口的App Key和账号代码,请先在 工具 > 接口设置... "
                                    u"中填写."_s;
    QTest::newRow("no app key") << QString() << u"acct 9"_s
                                << u"尚未设置接口的App Key,请先在 工具 > 接口设置... 中填写."_s;
    QTest::newRow("blank account code")
        << u"12=34"_s << u"  "_s << u"尚未设置接口的账号代码,请先在 工具 > 接口设置... 中填写."_s;
}

void TestMainWindow::firstStartGuides()
{
    QFETCH(QString, appKey);
    QFETCH(QString, accountCode);
    QFETCH(QString, message);

    Fixture fixture;
    fixture.setup.settings.AppKey = appKey;
    fixture.setup.settings.AccountCode = accountCode;
    fixture.start();
    TfrmFromDownload &window = *fixture.window;
    RecordingPrompt prompt;
    QLabel *notice = fixture.label(u"_LoginInfo"_s);
    QCOMPARE(notice->text(), u"尚未设置接口账号,点击此处设置."_s);

    // The start says what is missing and asks the relay nothing.
    fixture.find<QLineEdit>(u"_SaveFile"_s)
        ->setText(QDir::toNativeSeparators(fixture.store.filePath(u"pkg.csv"_s)));
    fixture.server.clearRequests();
    QTest::mouseClick(fixture.find<QToolButton>(u"_Start"_s), Qt::LeftButton);
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.last().text, message);
    QCOMPARE(prompt.last().caption, u"提示"_s);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Warning);
    QVERIFY(!window.progressPanel()->isBusy());
    QTest::qWait(50);
    QVERIFY(itemRequests(fixture.server).isEmpty());

    // A click on the pane opens the settings window.
    bool opened = false;
    QTimer::singleShot(0, &window, [&] {
        auto *dialog = window.findChild<QDialog *>(u"frmRelaySettings"_s);
        opened = dialog && dialog->isVisible();
        if (!dialog)
            return;
        dialog->findChild<QLineEdit *>(u"_AppKey"_s)->setText(u"k2"_s);
        dialog->findChild<QLineEdit *>(u"_AccountCode"_s)->setText(u"c2"_s);
        dialog->findChild<QPushButton *>(u"_OK"_s)->click();
    });
    QTest::mouseClick(notice, Qt::LeftButton);
    QVERIFY(opened);
    QCOMPARE(notice->text(), u"第一行 第二行"_s);

    // Once the account is set, the pane is the notice only.
    bool openedAgain = false;
    QTimer::singleShot(0, &window, [&] {
        if (auto *dialog = window.findChild<QDialog *>(u"frmRelaySettings"_s);
            dialog->isVisible()) {
            openedAgain = true;
            dialog->reject();
        }
    });
    QTest::mouseClick(notice, Qt::LeftButton);
    QTest::qWait(20);
    QVERIFY(!openedAgain);
}

void TestMainWindow::emptyStoreShowsHowToBegin()
{
    Fixture fixture;
    fixture.store.exec(u"delete from TB_URL"_s);
    fixture.store.exec(u"delete from TB_Groups"_s);
    fixture.start();
    RecordingPrompt prompt;
    QLabel *hint = fixture.label(u"_EmptyListHint"_s);
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), u"先在\"分组管理\"中点击\"新建分组\"建立一个组,"
                           u"再点击\"搜索添加对方店铺宝贝\"添加宝贝链接."_s);
    // It names the commands by their captions.
    QCOMPARE(fixture.find<QToolButton>(u"RzToolButton2"_s)->text(), u"分组管理"_s);
    QCOMPARE(fixture.find<QAction>(u"N5"_s)->text(), u"新建分组"_s);
    QCOMPARE(fixture.find<QAction>(u"_SearchURL"_s)->text(), u"搜索添加对方店铺宝贝"_s);

    prompt.enterNext(u"男装"_s);
    fixture.trigger(u"N5"_s);
    QVERIFY(!hint->isVisible());

    fixture.find<CheckedComboBox>(u"_Group"_s)->setNameChecked(u"男装"_s, true);
    prompt.answerNext(Prompt::Answer::Yes);
    fixture.trigger(u"N7"_s);
    QCOMPARE(prompt.last().text, u"删除组完成,请确认."_s);
    QVERIFY(hint->isVisible());
}

void TestMainWindow::listWidthsAndSortSurviveARestart()
{
    Fixture fixture;
    const QString mallLink = u"http://detail.tmall.com/item.htm?id=123456789012"_s;
    fixture.store.addRow(
        {.group = 1, .numIid = u"123456789012"_s, .url = mallLink, .title = u"mall"_s});
    fixture.start();
    QTableView *view = fixture.view();
    QHeaderView *header = view->horizontalHeader();

    // A first start: every column is as wide as its texts, a whole link and a 12-digit id.
    QCOMPARE(fixture.model()->row(4).url, mallLink);
    for (int column = 0; column < SourceColumnCount; ++column) {
        if (column == TitleColumn || column == RemarkColumn)
            continue; // long texts: these keep their designed widths
        const int width = view->columnWidth(column);
        view->resizeColumnToContents(column);
        const int fitted = view->columnWidth(column);
        view->setColumnWidth(column, width);
        QVERIFY2(width >= fitted,
                 qPrintable(u"column %1: %2 < %3"_s.arg(column).arg(width).arg(fitted)));
    }
    QCOMPARE(header->sortIndicatorSection(), -1);

    // The arrow shows the list's sort: the first click descending, the next ascending.
    emit header->sectionClicked(SaleNumColumn);
    QCOMPARE(header->sortIndicatorSection(), int(SaleNumColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    emit header->sectionClicked(TitleColumn);
    QCOMPARE(header->sortIndicatorSection(), int(TitleColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    const QStringList sorted{u"1"_s, u"4"_s, u"123456789012"_s, u"2"_s, u"3"_s};
    QCOMPARE(fixture.shownIds(), sorted);
    view->setColumnWidth(TitleColumn, 222);
    view->setColumnWidth(NumIidColumn, 150);
    QList<int> widths;
    for (int column = 0; column < SourceColumnCount; ++column)
        widths.append(view->columnWidth(column));

    fixture.window->close();
    fixture.start(); // a new window on the same store
    view = fixture.view();
    header = view->horizontalHeader();
    QList<int> restored;
    for (int column = 0; column < SourceColumnCount; ++column)
        restored.append(view->columnWidth(column));
    QCOMPARE(restored, widths);
    QCOMPARE(header->sortIndicatorSection(), int(TitleColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(fixture.shownIds(), sorted);
    // The next click goes on from there: descending.
    emit header->sectionClicked(TitleColumn);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(fixture.shownIds().first(), u"3"_s);
}

void TestMainWindow::listKeys()
{
    Fixture fixture;
    fixture.start();
    TfrmFromDownload *window = fixture.window.get();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    RecordingPrompt prompt;
    QTableView *view = fixture.view();
    auto *keyword = fixture.find<QLineEdit>(u"_Keyword"_s);

    // Delete in the keyword box is the box's own.
    keyword->setText(u"xtitle"_s);
    keyword->setFocus();
    keyword->setCursorPosition(0);
    QTest::keyClick(keyword, Qt::Key_Delete);
    QCOMPARE(keyword->text(), u"title"_s);
    QVERIFY(prompt.shown().isEmpty());

    // Ctrl+F from the list: the cursor in the keyword box, its text selected.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(keyword->hasFocus());
    QCOMPARE(keyword->selectedText(), u"title"_s);
    keyword->clear();

    // Delete in the list asks the designed question.
    view->setFocus();
    fixture.selectRows({1});
    prompt.answerNext(Prompt::Answer::Yes);
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(prompt.last().text, u"是否要删除: http://item.taobao.com/item.htm?id=2"_s);
    QCOMPARE(fixture.shownIds(), (QStringList{u"1"_s, u"3"_s, u"4"_s}));

    // F5 reads the list again.
    fixture.store.addRow({.group = 1, .numIid = u"5"_s});
    QTest::keyClick(view, Qt::Key_F5);
    QTRY_COMPARE(fixture.shownIds(), (QStringList{u"1"_s, u"3"_s, u"4"_s, u"5"_s}));
    QCOMPARE(prompt.shown().size(), 1);
}

void TestMainWindow::groupRulesFromTheGroupMenu()
{
    Fixture fixture;
    fixture.start();
    TfrmFromDownload &window = *fixture.window;
    RecordingPrompt prompt;
    const auto groupKey = [&](const QString &name) {
        return fixture.store
            .column(u"select Uniqid from TB_Groups where GroupName='%1'"_s.arg(name))
            .value(0)
            .toLongLong();
    };

    fixture.trigger(u"N_GroupRules"_s);
    QCOMPARE(prompt.last().text, u"请选择组.(如果选择多组,将以第一个组为准)"_s);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Warning);

    // The rules of the group checked first.
    auto *groups = fixture.find<CheckedComboBox>(u"_Group"_s);
    groups->setNameChecked(u"A"_s, true);
    groups->setNameChecked(u"B"_s, true);
    QString shownGroup;
    QTimer::singleShot(0, &window, [&] {
        auto *dialog = window.findChild<QDialog *>(u"frmGroupRules"_s);
        QVERIFY(dialog && dialog->isVisible());
        shownGroup = dialog->findChild<QLabel *>(u"_GroupName"_s)->text();
        dialog->findChild<QLineEdit *>(u"_PriceFactor"_s)->setText(u"1.2"_s);
        dialog->findChild<QPlainTextEdit *>(u"_TitleReplace"_s)->setPlainText(u"包邮="_s);
        dialog->findChild<QPushButton *>(u"_OK"_s)->click();
    });
    fixture.trigger(u"N_GroupRules"_s);
    QCOMPARE(shownGroup, u"A"_s);
    QCOMPARE(prompt.shown().size(), 1);

    const StoreResult<GroupRules> saved = LoadGroupRules(fixture.store.db(), groupKey(u"A"_s));
    QCOMPARE(saved.errorText, QString());
    QCOMPARE(saved.value.factorTenThousandths, 12000);
    QCOMPARE(saved.value.titleReplacements, (QList<TitleReplacement>{{u"包邮"_s, QString()}}));
    QVERIFY(LoadGroupRules(fixture.store.db(), groupKey(u"B"_s)).value.isEmpty());
}

void TestMainWindow::trayShowsTheWindowAsItWas_data()
{
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<bool>("toTray");

    QTest::newRow("maximised, minimised") << true << false;
    QTest::newRow("maximised, in the notification area") << true << true;
    QTest::newRow("normal, in the notification area") << false << true;
}

void TestMainWindow::trayShowsTheWindowAsItWas()
{
    QFETCH(bool, maximised);
    QFETCH(bool, toTray);

    Fixture fixture;
    fixture.start();
    TfrmFromDownload *window = fixture.window.get();
    if (maximised) {
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized());
    }
    // Without a notification area (offscreen) the button minimises; with one it hides.
    if (toTray)
        window->hide();
    else
        fixture.find<QToolButton>(u"RzToolButton1"_s)->click();
    QTRY_VERIFY(!window->isVisible() || window->isMinimized());

    fixture.trigger(u"N87"_s);
    QTRY_VERIFY(window->isVisible() && !window->isMinimized());
    QCOMPARE(window->isMaximized(), maximised);
}

void TestMainWindow::exitFromTheTrayEndsTheProgram()
{
    Fixture fixture;
    fixture.setup.endsApplication = true;
    fixture.start();
    TfrmFromDownload *window = fixture.window.get();
    fixture.find<QCheckBox>(u"_PagePrice"_s)->setChecked(true);

    QuitCounter quits;
    int quitsBeforeExit = -1;
    QTimer::singleShot(0, window, [&] {
        window->hide(); // in the notification area
        // A box that comes and goes meanwhile must not end the program.
        auto *box = new QMessageBox(QMessageBox::Information, u"提示"_s, u"完成"_s);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        QTimer::singleShot(0, box, [&, box] {
            box->close();
            QTimer::singleShot(0, window, [&] {
                quitsBeforeExit = quits.count;
                fixture.trigger(u"N89"_s);
            });
        });
    });
    // Ends a loop that nothing else would end; the checks below then fail.
    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
    stuck.start(20000);
    const int result = QApplication::exec();
    stuck.stop();

    QCOMPARE(quitsBeforeExit, 0);
    QCOMPARE(result, 0);
    QCOMPARE(fixture.option(601), u"1"_s); // saved on the way out
}

void TestMainWindow::addLinksNeedsAGroupAndAnIdleWindow()
{
    Fixture fixture;
    fixture.start();
    RecordingPrompt prompt;

    // While a run or a load is under way the command does nothing.
    fixture.window->progressPanel()->begin(u"busy"_s);
    fixture.trigger(u"_SearchURL"_s);
    QVERIFY(prompt.shown().isEmpty());
    fixture.window->progressPanel()->end();

    fixture.find<CheckedComboBox>(u"_Group"_s)->uncheckAll();
    fixture.trigger(u"_SearchURL"_s);
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(prompt.last().icon, Prompt::Icon::Warning);
    QVERIFY(prompt.last().text.startsWith(u"使用搜索添加宝贝链接地址(URL)前,请先选择组."_s));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
