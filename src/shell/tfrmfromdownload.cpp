#include "tfrmfromdownload.h"

#include "guibase/checkedcombobox.h"
#include "guibase/marqueelabel.h"
#include "guibase/prompt.h"
#include "pictures.h"
#include "servicenotices.h"
#include "sourcelist/groupcommands.h"
#include "sourcelist/rowexport.h"
#include "sourcelist/sourcelistmodel.h"
#include "sourcelist/tfrmmovetogroup.h"
#include "store/options.h"
#include "support/appidentity.h"
#include "support/textroutines.h"
#include "tfrmabout.h"
#include "tfrmloginshow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString Hint = QStringLiteral("提示");

QAction *addMenuAction(QMenu *menu, const char *objectName, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(objectName));
    return action;
}

QToolButton *toolButton(QWidget *parent, const char *objectName, const QString &caption,
                        const QString &hint = {})
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setText(caption);
    button->setToolTip(hint);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    return button;
}

// The lines of the keyword list; none for an empty list. Lines stay untrimmed, and a list of
// empty lines only still stands for a search that finds nothing.
QStringList keywordLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

#ifdef Q_OS_WIN
const QString UpdateProgramName = QStringLiteral("Update.exe");
#else
const QString UpdateProgramName = QStringLiteral("Update");
#endif

} // namespace

TfrmFromDownload::TfrmFromDownload(const MainWindowSetup &setup, QWidget *parent)
    : QMainWindow(parent), m_setup(setup), m_model(new SourceListModel(this))
{
    setObjectName(QStringLiteral("frmFromDownload"));
    setWindowIcon(Pictures::applicationIcon());
    // The window may sit hidden in the notification area: the program ends through its exit
    // path only, not when some box that was the last window on screen closes.
    if (m_setup.endsApplication)
        QGuiApplication::setQuitOnLastWindowClosed(false);
    resize(1032, 746);
    m_model->setStatusIcons(Pictures::statusIcons());

    buildMenus();
    buildToolbar();
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 0);
    buildOptionsBar(central, layout);
    _RzPageControl = new QTabWidget(central);
    _RzPageControl->setObjectName(QStringLiteral("_RzPageControl"));
    _RzPageControl->addTab(buildListPage(), QStringLiteral("选择定义要下载对方店铺宝贝"));
    layout->addWidget(_RzPageControl, 1);
    _Debug = new QPlainTextEdit(QStringLiteral("_Debug"), central);
    _Debug->setObjectName(QStringLiteral("_Debug"));
    _Debug->setReadOnly(true);
    _Debug->setMaximumBlockCount(5000);
    _Debug->hide();
    layout->addWidget(_Debug);
    _StatusBar = new QLabel(central);
    _StatusBar->setObjectName(QStringLiteral("_StatusBar"));
    _StatusBar->setFrameShape(QFrame::StyledPanel);
    _StatusBar->setMinimumWidth(50);
    layout->addWidget(_StatusBar);
    setCentralWidget(central);
    buildStatusBars();
    buildProgressPanel();
    buildTray();

    auto *debugToggle = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+I")), this);
    connect(debugToggle, &QShortcut::activated, this,
            [this] { _Debug->setVisible(!_Debug->isVisible()); });

    TimerLogin = new QTimer(this);
    TimerLogin->setObjectName(QStringLiteral("TimerLogin"));
    TimerLogin->setInterval(500);
    TimerLogin->setSingleShot(true);
    connect(TimerLogin, &QTimer::timeout, this, &TfrmFromDownload::TimerLoginTimer);
    _TimerEncoder = new QTimer(this);
    _TimerEncoder->setObjectName(QStringLiteral("_TimerEncoder"));
    _TimerEncoder->setInterval(1000);
    _TimerEncoder->setSingleShot(true);
    connect(_TimerEncoder, &QTimer::timeout, this, &TfrmFromDownload::_TimerEncoderTimer);

    // Steps of the window's creation: relay address, options, version, captions.
    m_app.Host = DiscoverRelayHost(m_setup.settings.MakerSite, m_setup.settings.RelayHost,
                                   m_setup.settings.RelayFallbackHost);
    loadOptions();
    _VersionStatus->setText(QStringLiteral("版本:") + m_setup.version);
    m_tipsFile = m_setup.programFolder + QStringLiteral("ORVTips.txt");
    setWindowTitle(WindowCaption(m_setup.version));
    RzTrayIcon->setToolTip(TrayHint(m_setup.version));
    SetColor();
}

void TfrmFromDownload::SetColor()
{
    const QString menus =
        QStringLiteral("QMenu { background: rgb(246, 246, 246); }"
                       "QMenu::item:selected { background: rgb(185, 200, 229); color: black;"
                       " border: 1px solid rgb(48, 93, 184); }");
    setStyleSheet(menus);
    _PopupMenuTray->setStyleSheet(menus);
    _ObjectToolbar->setStyleSheet(QStringLiteral("QToolButton:hover { background: rgb(185, 200, "
                                                 "229); border: 1px solid rgb(48, 93, 184); }"));
}

TfrmFromDownload::~TfrmFromDownload() = default;

void TfrmFromDownload::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    connect(addMenuAction(file, "D2", QStringLiteral("退出(&X)     ")), &QAction::triggered, this,
            &TfrmFromDownload::D2Click);

    QMenu *tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    connect(addMenuAction(tools, "N19", QStringLiteral("计算器(&C)")), &QAction::triggered, this,
            &TfrmFromDownload::N19Click);
    tools->addSeparator();
    connect(addMenuAction(tools, "MenuItem3", QStringLiteral("安装 SQLCE 动态库(dll) ...     ")),
            &QAction::triggered, this, &TfrmFromDownload::MenuItem3Click);

    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    connect(addMenuAction(help, "H2", QStringLiteral("联机帮助(&H)     ")), &QAction::triggered,
            this, &TfrmFromDownload::H2Click);
    connect(addMenuAction(help, "TindrelK1", QStringLiteral("官方网站(&K)")), &QAction::triggered,
            this, &TfrmFromDownload::TindrelK1Click);
    connect(addMenuAction(help, "F2", QStringLiteral("意见反馈(&F)")), &QAction::triggered, this,
            &TfrmFromDownload::F2Click);
    help->addSeparator();
    connect(addMenuAction(help, "U1", QStringLiteral("在线升级(&U)")), &QAction::triggered, this,
            &TfrmFromDownload::U1Click);
    connect(addMenuAction(help, "TindrelA2", QStringLiteral("关于(&A)...")), &QAction::triggered,
            this, &TfrmFromDownload::TindrelA2Click);
}

void TfrmFromDownload::buildToolbar()
{
    _ObjectToolbar = addToolBar(QStringLiteral("工具栏"));
    _ObjectToolbar->setObjectName(QStringLiteral("_ObjectToolbar"));
    _ObjectToolbar->setMovable(false);

    _SearchURL = toolButton(this, "_SearchURL", QStringLiteral("搜索添加对方店铺宝贝"));
    // The add-links dialog is not part of this build yet.
    _SearchURL->setEnabled(false);
    _ObjectToolbar->addWidget(_SearchURL);
    _ObjectToolbar->addSeparator();
    _ObjectToolbar->addWidget(new QLabel(QStringLiteral("存放位置:"), this));
    _SaveFile = new QLineEdit(this);
    _SaveFile->setObjectName(QStringLiteral("_SaveFile"));
    _SaveFile->setReadOnly(true);
    _SaveFile->setMinimumWidth(280);
    QAction *chooseFile = _SaveFile->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                               QLineEdit::TrailingPosition);
    connect(chooseFile, &QAction::triggered, this, &TfrmFromDownload::_SaveFileClick);
    _ObjectToolbar->addWidget(_SaveFile);
    _Start = toolButton(this, "_Start", QStringLiteral("开始下载"),
                        QStringLiteral("开始下载并生成淘宝助理数据包"));
    // The download run is not part of this build yet.
    _Start->setEnabled(false);
    _ObjectToolbar->addWidget(_Start);
    auto *openFolder = toolButton(this, "RzToolButton4", QStringLiteral("打开文件位置"),
                                  QStringLiteral("打开文件位置"));
    connect(openFolder, &QToolButton::clicked, this, &TfrmFromDownload::RzToolButton4Click);
    _ObjectToolbar->addWidget(openFolder);
    _ObjectToolbar->addSeparator();
    auto *minimise = toolButton(this, "RzToolButton1", QStringLiteral("最小化窗口"),
                                QStringLiteral("最小化窗口到任务栏"));
    connect(minimise, &QToolButton::clicked, this, &TfrmFromDownload::RzToolButton1Click);
    _ObjectToolbar->addWidget(minimise);
    auto *update = toolButton(this, "RzToolButton3", QStringLiteral("在线升级"));
    connect(update, &QToolButton::clicked, this, &TfrmFromDownload::U1Click);
    _ObjectToolbar->addWidget(update);
    auto *help =
        toolButton(this, "RzToolButton5", QStringLiteral("帮助"), QStringLiteral("联机在线帮助"));
    connect(help, &QToolButton::clicked, this, &TfrmFromDownload::H2Click);
    _ObjectToolbar->addWidget(help);
}

void TfrmFromDownload::buildOptionsBar(QWidget *parent, QBoxLayout *layout)
{
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("下载选项:"), parent));
    _chkClearLink = new QCheckBox(QStringLiteral("自动去除原宝贝描述超链接"), parent);
    _chkClearLink->setObjectName(QStringLiteral("_chkClearLink"));
    _PagePrice = new QCheckBox(QStringLiteral("采用页面价格"), parent);
    _PagePrice->setObjectName(QStringLiteral("_PagePrice"));
    _PagePrice->setStyleSheet(QStringLiteral("color: red;"));
    _PagePrice->setToolTip(QStringLiteral("常规获取的是原始价格,对打折价格无法获取,"
                                          "此选项可以将页面的打折价格直接获取生成到数据包中"));
    _chkDescLocal = new QCheckBox(QStringLiteral("宝贝描述中图片自动转成本地图片"), parent);
    _chkDescLocal->setObjectName(QStringLiteral("_chkDescLocal"));
    _chkDescLocal->setStyleSheet(QStringLiteral("color: navy;"));
    auto *versionLabel = new QLabel(QStringLiteral("淘宝助理版本:"), parent);
    versionLabel->hide();
    _Version55 = new QRadioButton(QStringLiteral("5.5版本"), parent);
    _Version55->setObjectName(QStringLiteral("_Version55"));
    _Version55->hide();
    _Version56 = new QRadioButton(QStringLiteral("5.6 版本"), parent);
    _Version56->setObjectName(QStringLiteral("_Version56"));
    _Version56->hide();
    for (QWidget *widget : std::initializer_list<QWidget *>{
             _chkClearLink, _PagePrice, _chkDescLocal, versionLabel, _Version55, _Version56})
        bar->addWidget(widget);
    bar->addStretch();
    layout->addLayout(bar);
}

QWidget *TfrmFromDownload::buildListPage()
{
    auto *page = new QWidget(this);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    _PanelMain = new QWidget(page);
    _PanelMain->setObjectName(QStringLiteral("_PanelMain"));
    pageLayout->addWidget(_PanelMain);
    auto *mainLayout = new QVBoxLayout(_PanelMain);
    mainLayout->setContentsMargins(2, 2, 2, 2);

    // Commands on the left, the filter bar on the right.
    auto *bar = new QHBoxLayout;
    auto *groupButton = toolButton(_PanelMain, "RzToolButton2", QStringLiteral("分组管理"));
    auto *groupMenu = new QMenu(groupButton);
    groupMenu->setObjectName(QStringLiteral("_PopupMenuGroup"));
    connect(addMenuAction(groupMenu, "N5", QStringLiteral("新建分组")), &QAction::triggered, this,
            &TfrmFromDownload::N5Click);
    connect(addMenuAction(groupMenu, "N6", QStringLiteral("修改组名")), &QAction::triggered, this,
            &TfrmFromDownload::N6Click);
    connect(addMenuAction(groupMenu, "N7", QStringLiteral("删除分组           ")),
            &QAction::triggered, this, &TfrmFromDownload::N7Click);
    groupMenu->addSeparator();
    connect(addMenuAction(groupMenu, "N14", QStringLiteral("移动到组...")), &QAction::triggered,
            this, &TfrmFromDownload::_MoveToClick);
    groupButton->setMenu(groupMenu);
    groupButton->setPopupMode(QToolButton::InstantPopup);

    auto *selectButton = toolButton(_PanelMain, "RzToolButton6", QStringLiteral("选择"));
    auto *selectMenu = new QMenu(selectButton);
    selectMenu->setObjectName(QStringLiteral("PopupMenu1"));
    connect(selectMenu->addAction(QStringLiteral("全选(&A)               ")), &QAction::triggered,
            this, &TfrmFromDownload::A1Click);
    selectMenu->addSeparator();
    connect(selectMenu->addAction(QStringLiteral("全部勾选(&Q)")), &QAction::triggered, this,
            &TfrmFromDownload::N4Click);
    connect(selectMenu->addAction(QStringLiteral("取消所有勾选")), &QAction::triggered, this,
            &TfrmFromDownload::N9Click);
    connect(selectMenu->addAction(QStringLiteral("选中-勾选 ")), &QAction::triggered, this,
            &TfrmFromDownload::N17Click);
    connect(selectMenu->addAction(QStringLiteral("选中-取消勾选")), &QAction::triggered, this,
            &TfrmFromDownload::N18Click);
    selectButton->setMenu(selectMenu);
    selectButton->setPopupMode(QToolButton::InstantPopup);

    auto *deleteButton = toolButton(_PanelMain, "RzToolButton7", QStringLiteral("删除选中项"));
    connect(deleteButton, &QToolButton::clicked, this, &TfrmFromDownload::N1Click);
    _Select = new QCheckBox(QStringLiteral("宝贝列表"), _PanelMain);
    _Select->setObjectName(QStringLiteral("_Select"));
    connect(_Select, &QCheckBox::clicked, this, &TfrmFromDownload::_SelectClick);
    for (QWidget *widget :
         std::initializer_list<QWidget *>{groupButton, selectButton, deleteButton, _Select})
        bar->addWidget(widget);
    bar->addStretch();

    auto *groupLabel = new QLabel(QStringLiteral("分组:"), _PanelMain);
    groupLabel->setObjectName(QStringLiteral("RzLabel2"));
    _Group = new CheckedComboBox(_PanelMain);
    _Group->setObjectName(QStringLiteral("_Group"));
    _Group->setAccessibleName(QStringLiteral("分组"));
    connect(_Group, &CheckedComboBox::checkedChanged, this, &TfrmFromDownload::_GroupChange);
    auto *statusLabel = new QLabel(QStringLiteral("状态:"), _PanelMain);
    statusLabel->setObjectName(QStringLiteral("RzLabel4"));
    cmbStatus = new QComboBox(_PanelMain);
    cmbStatus->setObjectName(QStringLiteral("cmbStatus"));
    cmbStatus->setAccessibleName(QStringLiteral("状态"));
    cmbStatus->addItems(
        {QStringLiteral("全部"), QStringLiteral("已下载"), QStringLiteral("未下载")});
    _cmbKeyword = new QComboBox(_PanelMain);
    _cmbKeyword->setObjectName(QStringLiteral("_cmbKeyword"));
    _cmbKeyword->setAccessibleName(QStringLiteral("关键字方式"));
    _cmbKeyword->addItems({QStringLiteral("关键字"), QStringLiteral("列表")});
    connect(_cmbKeyword, &QComboBox::currentIndexChanged, this,
            &TfrmFromDownload::_cmbKeywordChange);
    _Keyword = new QLineEdit(_PanelMain);
    _Keyword->setObjectName(QStringLiteral("_Keyword"));
    _Keyword->setAccessibleName(QStringLiteral("关键字"));
    connect(_Keyword, &QLineEdit::returnPressed, this, &TfrmFromDownload::_RefreshClick);
    _Refresh = toolButton(_PanelMain, "_Refresh", QStringLiteral("搜索"));
    connect(_Refresh, &QToolButton::clicked, this, &TfrmFromDownload::_RefreshClick);
    for (QWidget *widget : std::initializer_list<QWidget *>{
             groupLabel, _Group, statusLabel, cmbStatus, _cmbKeyword, _Keyword, _Refresh})
        bar->addWidget(widget);
    mainLayout->addLayout(bar);

    auto *listArea = new QHBoxLayout;
    _RzListView = new QTableView(_PanelMain);
    _RzListView->setObjectName(QStringLiteral("_RzListView"));
    _RzListView->setModel(m_model);
    _RzListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _RzListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _RzListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _RzListView->setShowGrid(false);
    _RzListView->setWordWrap(false);
    _RzListView->verticalHeader()->hide();
    _RzListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _RzListView->verticalHeader()->setDefaultSectionSize(20);
    _RzListView->horizontalHeader()->setSectionsClickable(true);
    _RzListView->horizontalHeader()->setHighlightSections(false);
    // The id column is there for the sort only; the status column also holds box and icon.
    _RzListView->horizontalHeader()->setMinimumSectionSize(1);
    for (int column = 0; column < SourceColumnCount; ++column)
        _RzListView->setColumnWidth(column, SourceListModel::columnWidth(SourceColumn(column)));
    connect(_RzListView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TfrmFromDownload::_RzListViewColumnClick);

    auto *listMenu = new QMenu(_RzListView);
    listMenu->setObjectName(QStringLiteral("_PopupMenu"));
    connect(addMenuAction(listMenu, "A1", QStringLiteral("全选(&A)")), &QAction::triggered, this,
            &TfrmFromDownload::A1Click);
    listMenu->addSeparator();
    connect(addMenuAction(listMenu, "N4", QStringLiteral("全部勾选(&Q)")), &QAction::triggered,
            this, &TfrmFromDownload::N4Click);
    connect(addMenuAction(listMenu, "N9", QStringLiteral("取消所有勾选")), &QAction::triggered,
            this, &TfrmFromDownload::N9Click);
    connect(addMenuAction(listMenu, "N17", QStringLiteral("选中-勾选 ")), &QAction::triggered, this,
            &TfrmFromDownload::N17Click);
    connect(addMenuAction(listMenu, "N18", QStringLiteral("选中-取消勾选")), &QAction::triggered,
            this, &TfrmFromDownload::N18Click);
    listMenu->addSeparator();
    connect(addMenuAction(listMenu, "N1", QStringLiteral("删除选中项(&D)")), &QAction::triggered,
            this, &TfrmFromDownload::N1Click);
    listMenu->addSeparator();
    QMenu *copyMenu = listMenu->addMenu(QStringLiteral("复制文本"));
    copyMenu->setObjectName(QStringLiteral("N12"));
    connect(addMenuAction(copyMenu, "URL1", QStringLiteral("复制宝贝链接地址(URL)")),
            &QAction::triggered, this, [this] { CopyText_URL(UrlColumn); });
    connect(addMenuAction(copyMenu, "N10", QStringLiteral("复制宝贝名称")), &QAction::triggered,
            this, [this] { CopyText_URL(TitleColumn); });
    connect(addMenuAction(listMenu, "N13", QStringLiteral("选中项另存为...")), &QAction::triggered,
            this, &TfrmFromDownload::N13Click);
    connect(addMenuAction(listMenu, "_MoveTo", QStringLiteral("移动到组...")), &QAction::triggered,
            this, &TfrmFromDownload::_MoveToClick);
    listMenu->addSeparator();
    connect(addMenuAction(listMenu, "_AccessURL", QStringLiteral("打开所选项网页地址(&T)")),
            &QAction::triggered, this, &TfrmFromDownload::_AccessURLClick);
    _RzListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_RzListView, &QWidget::customContextMenuRequested, this,
            [this, listMenu](const QPoint &at) {
                listMenu->popup(_RzListView->viewport()->mapToGlobal(at));
            });
    listArea->addWidget(_RzListView, 1);

    _listkeyword = new QWidget(_PanelMain);
    _listkeyword->setObjectName(QStringLiteral("_listkeyword"));
    _listkeyword->setFixedWidth(298);
    auto *keywordLayout = new QVBoxLayout(_listkeyword);
    keywordLayout->setContentsMargins(2, 0, 0, 0);
    keywordLayout->addWidget(
        new QLabel(QStringLiteral("请输入列表关键字,每行一关键字：(以标题搜索)"), _listkeyword));
    _List = new QPlainTextEdit(_listkeyword);
    _List->setObjectName(QStringLiteral("_List"));
    _List->setAccessibleName(QStringLiteral("列表关键字"));
    connect(_List, &QPlainTextEdit::textChanged, this, &TfrmFromDownload::_ListChange);
    keywordLayout->addWidget(_List);
    _ListTotal = new QLabel(QStringLiteral("共 0 项"), _listkeyword);
    _ListTotal->setObjectName(QStringLiteral("_ListTotal"));
    keywordLayout->addWidget(_ListTotal);
    _listkeyword->hide();
    listArea->addWidget(_listkeyword);
    mainLayout->addLayout(listArea, 1);
    return page;
}

void TfrmFromDownload::buildStatusBars()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("RzStatusBar1"));
    _VersionStatus = new QLabel(bar);
    _VersionStatus->setObjectName(QStringLiteral("_VersionStatus"));
    _VersionStatus->setFixedWidth(89);
    _PanelFlow = new QPushButton(QStringLiteral("Loading..."), bar);
    _PanelFlow->setObjectName(QStringLiteral("_PanelFlow"));
    _PanelFlow->setFlat(true);
    _PanelFlow->setFixedWidth(221);
    _PanelFlow->setStyleSheet(
        QStringLiteral("QPushButton { background: #FFFBF0; color: red; border: none; }"));
    _PanelFlow->hide();
    connect(_PanelFlow, &QPushButton::clicked, this, &TfrmFromDownload::_PanelFlowClick);
    _Status_TBATips = new MarqueeLabel(bar);
    _Status_TBATips->setObjectName(QStringLiteral("_Status_TBATips"));
    _Status_TBATips->setStyleSheet(QStringLiteral("color: navy;"));
    _Status_TBATips->setScrollDelay(20);
    _LoginInfo = new QLabel(bar);
    _LoginInfo->setObjectName(QStringLiteral("_LoginInfo"));
    _LoginInfo->setToolTip(QStringLiteral("点击显示更新日记详情"));
    bar->addWidget(_VersionStatus);
    bar->addWidget(_PanelFlow);
    bar->addWidget(_Status_TBATips, 1);
    bar->addPermanentWidget(_LoginInfo);
}

void TfrmFromDownload::buildProgressPanel()
{
    _ProcessPanel = new QFrame(this);
    _ProcessPanel->setObjectName(QStringLiteral("_ProcessPanel"));
    _ProcessPanel->setFrameShape(QFrame::Box);
    _ProcessPanel->setAutoFillBackground(true);
    _ProcessPanel->setFixedSize(420, 64);
    auto *layout = new QHBoxLayout(_ProcessPanel);
    _lblCaption = new QLabel(_ProcessPanel);
    _lblCaption->setObjectName(QStringLiteral("_lblCaption"));
    _Cancel = new QPushButton(QStringLiteral("取消"), _ProcessPanel);
    _Cancel->setObjectName(QStringLiteral("_Cancel"));
    connect(_Cancel, &QPushButton::clicked, this, &TfrmFromDownload::_CancelClick);
    layout->addWidget(_lblCaption, 1);
    layout->addWidget(_Cancel);
    _ProcessPanel->hide();
}

void TfrmFromDownload::buildTray()
{
    RzTrayIcon = new QSystemTrayIcon(Pictures::applicationIcon(), this);
    RzTrayIcon->setObjectName(QStringLiteral("RzTrayIcon"));
    _PopupMenuTray = new QMenu(this);
    _PopupMenuTray->setObjectName(QStringLiteral("_PopupMenuTray"));
    connect(addMenuAction(_PopupMenuTray, "N87", QStringLiteral("显示主界面")), &QAction::triggered,
            this, &TfrmFromDownload::N87Click);
    _PopupMenuTray->addSeparator();
    connect(addMenuAction(_PopupMenuTray, "N89", QStringLiteral("退出软件     ")),
            &QAction::triggered, this, &TfrmFromDownload::D2Click);
    connect(RzTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    N87Click();
            });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        RzTrayIcon->show();
}

void TfrmFromDownload::loadOptions()
{
    DownloadOptions options;
    const QString error =
        LoadDownloadOptions(m_setup.db, DefaultOutputFolder(m_setup.programFolder),
                            QDateTime::currentDateTime(), options);
    if (!error.isEmpty())
        showStoreError(error);
    _SaveFile->setText(QDir::toNativeSeparators(options.saveFile));
    _chkClearLink->setChecked(options.clearLink);
    _PagePrice->setChecked(options.pagePrice);
    _chkDescLocal->setChecked(options.descLocal);
    _Version55->setChecked(options.version55);
    _Version56->setChecked(!options.version55);
}

DownloadOptions TfrmFromDownload::currentOptions() const
{
    DownloadOptions options;
    options.saveFile = _SaveFile->text(); // shown and stored with the platform's separators
    options.clearLink = _chkClearLink->isChecked();
    options.pagePrice = _PagePrice->isChecked();
    options.descLocal = _chkDescLocal->isChecked();
    options.version55 = !_Version56->isChecked();
    return options;
}

void TfrmFromDownload::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    placeProgressPanel();
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    TimerLogin->start();
    _TimerEncoder->start();
    _cmbKeyword->setCurrentIndex(0);
}

void TfrmFromDownload::TimerLoginTimer()
{
    GetGroupList();
    GetTotal();
    RefreshData();
    ApplyRelaySettings(m_app, m_setup.settings);
    _LoginInfo->setText(NoticeCaption(m_setup.settings.NoticeText));
    RzTrayIcon->setContextMenu(_PopupMenuTray);
    GetFlow();
}

void TfrmFromDownload::_TimerEncoderTimer()
{
    FetchTips(m_setup.settings.TipsBaseURL, m_tipsFile,
              m_setup.programFolder + QStringLiteral("Error.log"));
    if (const auto line = FirstTipsLine(m_tipsFile))
        _Status_TBATips->setText(*line);
}

void TfrmFromDownload::AppendDebug(const QString &line)
{
    if (!_Debug->isVisible())
        return;
    QString shown = line;
    // The secrets of the relay never reach the screen in the clear.
    for (const QString &secret : {m_setup.settings.AppSecret, m_setup.settings.AccountCode}) {
        if (secret.trimmed().isEmpty())
            continue;
        shown.replace(secret, QStringLiteral("****"));
        shown.replace(QString::fromLatin1(EncodeAccountCode(secret)), QStringLiteral("****"));
    }
    _Debug->appendPlainText(shown);
}

void TfrmFromDownload::GetFlow()
{
    _PanelFlow->setText(QStringLiteral("Loading..."));
    _PanelFlow->show();
    _PanelFlow->repaint();
    AppendDebug(QuotaAddress(m_app.Host, m_setup.settings.AccountCode));
    const QuotaNotice notice = FetchQuota(m_app.Host, m_setup.settings.AccountCode);
    _PanelFlow->setText(notice.text);
    _PanelFlow->setVisible(notice.visible);
}

void TfrmFromDownload::_PanelFlowClick()
{
    // A click during a run would hold the run up for nothing.
    if (_ProcessPanel->isVisible())
        return;
    GetFlow();
}

// ---- Source list -------------------------------------------------------------------------

SourceFilter TfrmFromDownload::currentFilter() const
{
    SourceFilter filter;
    filter.groupText = _Group->text();
    if (_cmbKeyword->currentIndex() == 1) {
        filter.keywordMode = SourceFilter::KeywordMode::List;
        filter.keywordLines = keywordLines(_List->toPlainText());
    } else {
        filter.keyword = _Keyword->text();
    }
    if (cmbStatus->currentIndex() == 1)
        filter.status = SourceFilter::Status::Downloaded;
    else if (cmbStatus->currentIndex() == 2)
        filter.status = SourceFilter::Status::NotDownloaded;
    return filter;
}

void TfrmFromDownload::placeProgressPanel()
{
    const QRect page = _RzPageControl->geometry();
    const QPoint pageTopLeft = _RzPageControl->mapTo(this, QPoint(0, 0));
    _ProcessPanel->move(qRound(page.width() / 2.0 - _ProcessPanel->width() / 2.0) + pageTopLeft.x(),
                        qRound(page.height() / 2.0) + pageTopLeft.y() - 20);
}

void TfrmFromDownload::showProgressPanel(const QString &caption)
{
    placeProgressPanel();
    _lblCaption->setText(caption);
    _ProcessPanel->show();
    _ProcessPanel->raise();
    _PanelMain->setEnabled(false);
}

void TfrmFromDownload::hideProgressPanel()
{
    _ProcessPanel->hide();
    _PanelMain->setEnabled(true);
}

void TfrmFromDownload::showStoreError(const QString &error)
{
    Prompt::error(this, QStringLiteral("错误"), error);
}

void TfrmFromDownload::RefreshData()
{
    if (_ProcessPanel->isVisible())
        return;
    Cancelled = false;
    showProgressPanel(QStringLiteral("读取数据中..."));
    QCoreApplication::processEvents();
    m_model->clear();

    const SourceLoad load =
        LoadSourceRows(m_setup.db, currentFilter(), [this](int number, int count) {
            _lblCaption->setText(QStringLiteral("读取数据中...%1/%2").arg(number).arg(count));
            QCoreApplication::processEvents();
            return !Cancelled;
        });
    m_model->setRows(load.rows);
    GetTotal();
    hideProgressPanel();
    if (!load.errorText.isEmpty())
        showStoreError(load.errorText);
}

void TfrmFromDownload::GetTotal()
{
    _StatusBar->setText(TotalsText(CountSourceRows(m_setup.db), m_model->rowCount()));
}

void TfrmFromDownload::GetGroupList()
{
    QString error;
    QStringList names;
    for (const GroupEntry &group : ListGroups(m_setup.db, false, &error))
        names.append(TrimBlanks(group.name));
    if (!error.isEmpty())
        showStoreError(error);
    _Group->setNames(names);
    QSqlQuery query(m_setup.db);
    _Group->restore(ReadOption(query, GroupChoiceOption));
}

void TfrmFromDownload::_GroupChange()
{
    QSqlQuery query(m_setup.db);
    if (!WriteOption(query, GroupChoiceOption, _Group->text()))
        showStoreError(query.lastError().text());
}

void TfrmFromDownload::AutoSaveStatus()
{
    QList<qint64> checked;
    QList<qint64> unchecked;
    for (const SourceRow &row : m_model->rows())
        (row.checked ? checked : unchecked).append(row.uniqid);
    if (const QString error = SaveCheckMarks(m_setup.db, checked, unchecked); !error.isEmpty())
        showStoreError(error);
}

QColor TfrmFromDownload::SetFillColor(int index) const
{
    return ::SetFillColor(index);
}

void TfrmFromDownload::_RefreshClick()
{
    if (_ProcessPanel->isVisible())
        return;
    AutoSaveStatus();
    RefreshData();
}

void TfrmFromDownload::_cmbKeywordChange()
{
    const bool listMode = _cmbKeyword->currentIndex() == 1;
    _listkeyword->setVisible(listMode);
    _Keyword->setEnabled(!listMode);
}

void TfrmFromDownload::_ListChange()
{
    // The lines the filter searches for; an empty line matches nothing and is not counted.
    const QStringList lines = keywordLines(_List->toPlainText());
    const auto count = std::count_if(lines.cbegin(), lines.cend(),
                                     [](const QString &line) { return !line.isEmpty(); });
    _ListTotal->setText(QStringLiteral("共 %1 项").arg(count));
}

void TfrmFromDownload::_RzListViewColumnClick(int column)
{
    // The model moves its persistent indexes, so the selection follows its rows.
    m_model->sortRows(SourceColumn(column), SortAscending);
    SortAscending = !SortAscending;
}

void TfrmFromDownload::_CancelClick()
{
    Cancelled = true;
    hideProgressPanel();
}

QList<int> TfrmFromDownload::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : _RzListView->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<qint64> TfrmFromDownload::selectedKeys() const
{
    QList<qint64> keys;
    for (const int row : selectedRows())
        keys.append(
            m_model->index(row, StatusColumn).data(SourceListModel::UniqidRole).toLongLong());
    return keys;
}

// ---- Groups and list commands ------------------------------------------------------------

std::optional<QString> TfrmFromDownload::acceptGroupName(const std::optional<QString> &answer,
                                                         const QString &emptyMessage,
                                                         const QString &renamedFrom)
{
    if (!answer)
        return std::nullopt;
    // Names are kept trimmed: the selector lists them trimmed and filters by that text.
    const QString name = TrimBlanks(*answer);
    if (name.isEmpty()) {
        Prompt::inform(this, Hint, emptyMessage);
        return std::nullopt;
    }
    // The selector's text joins the checked names with commas, and the filter and the stored
    // choice split it there again.
    if (name.contains(QLatin1Char(','))) {
        Prompt::warn(this, Hint, QStringLiteral("组名不能包含逗号\",\",请重新输入组名."));
        return std::nullopt;
    }
    QString error;
    if (GroupExists(m_setup.db, name, &error, renamedFrom)) {
        Prompt::warn(this, Hint, QStringLiteral("\"%1\"该组已存在,请重新输入组名.").arg(name));
        return std::nullopt;
    }
    if (!error.isEmpty()) {
        showStoreError(error);
        return std::nullopt;
    }
    return name;
}

void TfrmFromDownload::N5Click()
{
    const auto name = acceptGroupName(Prompt::current().input(this, QStringLiteral("新建组"),
                                                              QStringLiteral("请输入新组名:"), {}),
                                      QStringLiteral("新建失败,组名不能为空."));
    if (!name)
        return;
    if (const QString error = InsertGroup(m_setup.db, *name); !error.isEmpty()) {
        showStoreError(error);
        return;
    }
    Prompt::inform(this, Hint, QStringLiteral("新建组完成,请确认."));
    _Group->setNames(_Group->names() << *name);
}

void TfrmFromDownload::N6Click()
{
    if (_Group->checkedNames().isEmpty()) {
        Prompt::warn(this, Hint, QStringLiteral("请选择组.(如果选择多组,将以第一个组为准)"));
        return;
    }
    const QString oldName = _Group->checkedNames().first();
    const auto answer =
        Prompt::current().input(this, QStringLiteral("修改组名:\"%1\"").arg(oldName),
                                QStringLiteral("请输入新组名:"), oldName);
    // The same name again changes nothing and says nothing.
    if (answer && TrimBlanks(*answer) == oldName)
        return;
    const auto newName = acceptGroupName(answer, QStringLiteral("修改失败,组名不能为空."), oldName);
    if (!newName)
        return;
    if (const QString error = RenameGroup(m_setup.db, oldName, *newName); !error.isEmpty()) {
        showStoreError(error);
        return;
    }
    Prompt::inform(this, Hint, QStringLiteral("修改组名完成,请确认."));
    GetGroupList();
}

void TfrmFromDownload::N7Click()
{
    if (_Group->checkedNames().isEmpty()) {
        Prompt::warn(this, Hint, QStringLiteral("请选择组."));
        return;
    }
    const QString question =
        QStringLiteral("是否要删除所选组:\"") + _Group->text() +
        QStringLiteral("\"\r\n\r\n注意:删除组将会删除该组下所有人员,是否继续?");
    if (!Prompt::askYesNo(this, Hint, question, Prompt::Icon::Warning))
        return;
    if (const QString error = DeleteGroups(m_setup.db, _Group->checkedNames()); !error.isEmpty()) {
        showStoreError(error);
        return;
    }
    Prompt::inform(this, Hint, QStringLiteral("删除组完成,请确认."));
    GetGroupList();
    RefreshData();
}

void TfrmFromDownload::_MoveToClick()
{
    const QList<qint64> keys = selectedKeys();
    if (keys.isEmpty()) {
        Prompt::warn(this, Hint, QStringLiteral("请选择要移动到组的项"));
        return;
    }
    if (!m_moveToGroup)
        m_moveToGroup = new TfrmMoveToGroup(m_setup.db, this);
    m_moveToGroup->setRows(keys);
    if (m_moveToGroup->exec() == QDialog::Accepted)
        RefreshData();
}

void TfrmFromDownload::N1Click()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        Prompt::warn(this, Hint, QStringLiteral("请选择要删除的项"));
        _RzListView->setFocus();
        return;
    }
    const QString question = rows.size() == 1
                                 ? QStringLiteral("是否要删除: ") + m_model->row(rows.first()).url
                                 : QStringLiteral("是否要删除选中的 %1 个项?").arg(rows.size());
    if (!Prompt::askYesNo(this, Hint, question))
        return;
    if (const QString error = DeleteRows(m_setup.db, selectedKeys()); !error.isEmpty()) {
        showStoreError(error);
        return;
    }
    RefreshData();
}

void TfrmFromDownload::A1Click()
{
    _RzListView->selectAll();
}

void TfrmFromDownload::N4Click()
{
    m_model->setAllChecked(true);
}

void TfrmFromDownload::N9Click()
{
    m_model->setAllChecked(false);
}

void TfrmFromDownload::N17Click()
{
    for (const int row : selectedRows())
        m_model->setChecked(row, true);
}

void TfrmFromDownload::N18Click()
{
    for (const int row : selectedRows())
        m_model->setChecked(row, false);
}

void TfrmFromDownload::_SelectClick()
{
    if (_ProcessPanel->isVisible())
        return;
    m_model->setAllChecked(_Select->isChecked());
}

void TfrmFromDownload::CopyText_URL(SourceColumn column)
{
    QStringList texts;
    for (const int row : selectedRows())
        texts.append(m_model->index(row, column).data(SourceListModel::FullTextRole).toString());
    const QString text = CollectCopyText(texts);
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TfrmFromDownload::N13Click()
{
    const QString proposal =
        ExportFileProposal(QDateTime::currentDateTime()) + QStringLiteral(".csv");
    // An existing file is replaced without asking.
    QString fileName = Prompt::current().saveFileNameReplacing(
        this, QStringLiteral("另存为"), proposal, QStringLiteral("csv 文件(*.csv)"));
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".csv");
    QList<SourceRow> rows;
    for (const int row : selectedRows())
        rows.append(m_model->row(row));
    if (const QString error = WriteRowExport(fileName, rows); !error.isEmpty()) {
        Prompt::error(this, QStringLiteral("错误"), error);
        return;
    }
    Prompt::inform(this, Hint, QStringLiteral("完成另存，请确认."));
}

void TfrmFromDownload::_AccessURLClick()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl(m_model->row(rows.first()).url));
}

// ---- Frame commands ----------------------------------------------------------------------

void TfrmFromDownload::_SaveFileClick()
{
    const QString fileName = Prompt::current().saveFileName(
        this, QStringLiteral("另存为"), QDir::fromNativeSeparators(_SaveFile->text()),
        QStringLiteral("csv 文件(*.csv)"));
    if (!fileName.isEmpty())
        _SaveFile->setText(QDir::toNativeSeparators(fileName));
}

void TfrmFromDownload::RzToolButton4Click()
{
    const QString folder = QFileInfo(QDir::fromNativeSeparators(_SaveFile->text())).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void TfrmFromDownload::RzToolButton1Click()
{
    // Without a notification area the window could not be brought back from it.
    if (QSystemTrayIcon::isSystemTrayAvailable() && RzTrayIcon->isVisible())
        hide();
    else
        showMinimized();
}

void TfrmFromDownload::N87Click()
{
    // Back as it was before: a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmFromDownload::D2Click()
{
    close();
}

void TfrmFromDownload::N19Click()
{
#ifdef Q_OS_WIN
    QProcess::startDetached(QStringLiteral("calc.exe"), {});
#else
    for (const char *calculator : {"gnome-calculator", "kcalc", "galculator", "xcalc"}) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(calculator));
        if (!program.isEmpty()) {
            QProcess::startDetached(program, {});
            return;
        }
    }
#endif
}

void TfrmFromDownload::MenuItem3Click()
{
    TfrmLoginShow::RegisterDll(m_setup.programFolder + QStringLiteral("sqlceoledb30.dll"));
    Prompt::inform(this, Hint,
                   QStringLiteral("成功安装 SQL CE 驱动,请重新运行") +
                       QString::fromUtf16(ApplicationTitle) + QStringLiteral("."));
}

void TfrmFromDownload::H2Click()
{
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("http://") + m_setup.settings.MakerSite + QStringLiteral("/helporv/")));
}

void TfrmFromDownload::TindrelK1Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + m_setup.settings.MakerSite));
}

void TfrmFromDownload::F2Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + m_setup.settings.FeedbackMail));
}

void TfrmFromDownload::U1Click()
{
    if (!Prompt::askYesNo(this, QStringLiteral("在线升级"), QStringLiteral("是否要执行在线升级?")))
        return;
    // The updater replaces this program's file: end at once, without the exit path.
    m_skipExitPath = true;
    QProcess::startDetached(m_setup.programFolder + UpdateProgramName, {}, m_setup.programFolder);
    close();
}

void TfrmFromDownload::TindrelA2Click()
{
    if (!m_about)
        m_about = new TfrmAbout(m_setup.version, m_setup.settings.MakerSite,
                                m_setup.settings.FeedbackMail, this);
    m_about->exec();
}

void TfrmFromDownload::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    _ProcessPanel->move(qRound(width() / 2.0 - _ProcessPanel->width() / 2.0),
                        qRound(height() / 2.0 - _ProcessPanel->height() - 10));
}

void TfrmFromDownload::closeEvent(QCloseEvent *event)
{
    if (!m_skipExitPath) {
        if (const QString error = SaveDownloadOptions(m_setup.db, currentOptions());
            !error.isEmpty())
            showStoreError(error);
        AutoSaveStatus();
    }
    RzTrayIcon->hide();
    event->accept();
    // Ended here, not by the last window closing: the window may be hidden in the tray.
    if (m_setup.endsApplication)
        QCoreApplication::exit(0);
}
