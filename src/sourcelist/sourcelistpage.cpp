/*
 * Builds the source list page: a command bar of group, selection and filter controls, the row
 * table with its menus, and a keyword-list panel, all driving one SourceListModel. Loading goes in
 * steps. RefreshData saves unsaved check marks, clears the model and creates a SourceReader for
 * the current filter. readStep reads one step per zero-interval timer tick. endLoad hands all rows
 * to the model, applies the last sort again and re-enables the panel. A set m_reader marks a load
 * in progress, and the shared ProgressPanel's busy state blocks refreshes and some commands during
 * other runs.
 */
#include "sourcelistpage.h"

#include "groupcommands.h"
#include "grouprulesdialog.h"
#include "guibase/checkedcombobox.h"
#include "guibase/progresspanel.h"
#include "guibase/prompt.h"
#include "rowexport.h"
#include "sourcelistmodel.h"
#include "store/options.h"
#include "support/textroutines.h"
#include "tfrmmovetogroup.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString Hint = QStringLiteral("提示");

// Flat, text-only buttons. The caption may be empty when a default action supplies the text.
QToolButton *toolButton(QWidget *parent, const char *objectName, const QString &caption = {})
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    return button;
}

// Keeps a child as large as its parent: the empty list's guide over the list's viewport.
class FillParent final : public QObject
{
public:
    // Parented to the child, so it is deleted with it. The child must already have a parent
    // widget. The geometry is set at once so the child covers its parent from the start, not only
    // after the first resize.
    explicit FillParent(QWidget *child) : QObject(child), m_child(child)
    {
        child->parentWidget()->installEventFilter(this);
        m_child->setGeometry(child->parentWidget()->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Refits on every resize of the parent. The base result is returned, so the event still
        // reaches the parent.
        if (event->type() == QEvent::Resize)
            m_child->setGeometry(m_child->parentWidget()->rect());
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_child;
};

// The lines of the keyword list; none for an empty list. Lines stay untrimmed, and a list of
// empty lines only still stands for a search that finds nothing.
QStringList keywordLines(const QString &text)
{
    // Without this check, split would turn an empty text into one empty line. "\n" on the other
    // hand gives two empty lines.
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

} // namespace

SourceListPage::SourceListPage(QSqlDatabase db, ProgressPanel *progress, QWidget *parent)
    : QWidget(parent), m_db(db), m_progress(progress), m_model(new SourceListModel(this))
{
    setObjectName(QStringLiteral("SourceListPage"));
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    _PanelMain = new QWidget(this);
    _PanelMain->setObjectName(QStringLiteral("_PanelMain"));
    pageLayout->addWidget(_PanelMain);
    auto *mainLayout = new QVBoxLayout(_PanelMain);
    mainLayout->setContentsMargins(2, 2, 2, 2);

    _RzListView = new QTableView(_PanelMain);
    _RzListView->setObjectName(QStringLiteral("_RzListView"));
    _RzListView->setModel(m_model);
    _RzListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _RzListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No text editing in cells. The check boxes still reach the model through setData.
    _RzListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _RzListView->setShowGrid(false);
    _RzListView->setWordWrap(false);
    _RzListView->verticalHeader()->hide();
    _RzListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _RzListView->verticalHeader()->setDefaultSectionSize(20);
    _RzListView->horizontalHeader()->setSectionsClickable(true);
    _RzListView->horizontalHeader()->setHighlightSections(false);
    // A minimum of 1 lets the id column keep its width of 1 from columnWidth.
    _RzListView->horizontalHeader()->setMinimumSectionSize(1);
    // The remark (a run's outcome and why it failed) takes the room the other columns leave.
    _RzListView->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < SourceColumnCount; ++column)
        _RzListView->setColumnWidth(column, SourceListModel::columnWidth(SourceColumn(column)));
    // The arrow shows the last sort; the list sorts itself, the view does not.
    _RzListView->horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 hides the arrow until a sort has been made.
    _RzListView->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
    // Sorting is not enabled on the view, so a header click sorts only through this handler.
    connect(_RzListView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &SourceListPage::_RzListViewColumnClick);

    // How to begin, while the store holds no group.
    _EmptyListHint = new QLabel(QStringLiteral("先在\"分组管理\"中点击\"新建分组\"建立一个组,"
                                               "再点击\"搜索添加对方店铺宝贝\"添加宝贝链接."),
                                _RzListView->viewport());
    _EmptyListHint->setObjectName(QStringLiteral("_EmptyListHint"));
    _EmptyListHint->setTextFormat(Qt::PlainText);
    _EmptyListHint->setAlignment(Qt::AlignCenter);
    _EmptyListHint->setStyleSheet(QStringLiteral("color: gray;"));
    // Clicks and the context-menu request pass through the guide to the table beneath it.
    _EmptyListHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The filter object is owned by the label, so nothing here keeps the pointer.
    new FillParent(_EmptyListHint);
    // Stays hidden until showEmptyListHint finds that the selector has no groups.
    _EmptyListHint->hide();

    // The commands first: the command bar and the list's menu show the same actions.
    buildMenus();
    // buildCommandBar hands N1, _PopupMenuGroup and PopupMenu1 to its buttons. Built before
    // buildMenus, the buttons would get null menus and no delete action.
    mainLayout->addWidget(buildCommandBar());

    auto *listArea = new QHBoxLayout;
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
    connect(_List, &QPlainTextEdit::textChanged, this, &SourceListPage::_ListChange);
    keywordLayout->addWidget(_List);
    _ListTotal = new QLabel(QStringLiteral("共 0 项"), _listkeyword);
    _ListTotal->setObjectName(QStringLiteral("_ListTotal"));
    keywordLayout->addWidget(_ListTotal);
    // Shown only in list mode, by _cmbKeywordChange.
    _listkeyword->hide();
    listArea->addWidget(_listkeyword);
    mainLayout->addLayout(listArea, 1);

    // Keys of the list: Delete for the selected rows while the list has the focus, F5 and
    // Ctrl+F anywhere in the window.
    auto *deleteKey = new QShortcut(QKeySequence::Delete, _RzListView);
    deleteKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(deleteKey, &QShortcut::activated, this, &SourceListPage::N1Click);
    auto *refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refreshKey, &QShortcut::activated, this, &SourceListPage::_RefreshClick);
    auto *findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, &SourceListPage::FindShortcut);

    // Each step returns to the event loop, so the window repaints and the cancel button can be
    // clicked between steps.
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &SourceListPage::readStep);
    // The cancel button ends a load at once: the panel is gone, and a download run may take
    // it before the next step would have seen the flag.
    connect(m_progress, &ProgressPanel::cancelled, this, [this] {
        // Only a load of this page is ended. A cancel meant for another run finds m_reader empty.
        if (m_reader)
            endLoad();
    });
}

SourceListPage::~SourceListPage() = default;

// A null handler lets the caller connect a lambda instead, as the copy commands do. Actions are
// owned by the page.
QAction *SourceListPage::addCommand(const char *objectName, const QString &caption,
                                    void (SourceListPage::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(objectName));
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    return action;
}

void SourceListPage::buildMenus()
{
    QAction *selectAll = addCommand("A1", QStringLiteral("全选(&A)"), &SourceListPage::A1Click);
    // The same action objects go into both _PopupMenu and PopupMenu1, so changing one entry
    // changes it in both menus.
    const QList<QAction *> checkCommands{
        addCommand("N4", QStringLiteral("全部勾选(&Q)"), &SourceListPage::N4Click),
        addCommand("N9", QStringLiteral("取消所有勾选"), &SourceListPage::N9Click),
        addCommand("N17", QStringLiteral("选中-勾选 "), &SourceListPage::N17Click),
        addCommand("N18", QStringLiteral("选中-取消勾选"), &SourceListPage::N18Click)};
    // Kept as a member because the command bar's delete button uses it as its default action.
    N1 = addCommand("N1", QStringLiteral("删除选中项(&D)"), &SourceListPage::N1Click);
    // The tool button shows the icon text, which leaves out the menu's accelerator marker.
    N1->setIconText(QStringLiteral("删除选中项"));
    QAction *copyLinks = addCommand("URL1", QStringLiteral("复制宝贝链接地址(URL)"), nullptr);
    connect(copyLinks, &QAction::triggered, this, [this] { CopyText_URL(UrlColumn); });
    QAction *copyTitles = addCommand("N10", QStringLiteral("复制宝贝名称"), nullptr);
    connect(copyTitles, &QAction::triggered, this, [this] { CopyText_URL(TitleColumn); });
    QAction *moveTo =
        addCommand("_MoveTo", QStringLiteral("移动到组..."), &SourceListPage::_MoveToClick);

    // Parented to the table, but it pops up at global coordinates.
    _PopupMenu = new QMenu(_RzListView);
    _PopupMenu->setObjectName(QStringLiteral("_PopupMenu"));
    _PopupMenu->addAction(selectAll);
    _PopupMenu->addSeparator();
    _PopupMenu->addActions(checkCommands);
    // The rows a run could not download, checked for the next run.
    _PopupMenu->addAction(addCommand("N_CheckFailed", QStringLiteral("勾选下载失败的宝贝"),
                                     &SourceListPage::N_CheckFailedClick));
    _PopupMenu->addSeparator();
    _PopupMenu->addAction(N1);
    _PopupMenu->addSeparator();
    QMenu *copyMenu = _PopupMenu->addMenu(QStringLiteral("复制文本"));
    copyMenu->setObjectName(QStringLiteral("N12"));
    copyMenu->addActions({copyLinks, copyTitles});
    _PopupMenu->addAction(
        addCommand("N13", QStringLiteral("选中项另存为..."), &SourceListPage::N13Click));
    _PopupMenu->addAction(moveTo);
    _PopupMenu->addSeparator();
    _PopupMenu->addAction(addCommand("_AccessURL", QStringLiteral("打开所选项网页地址(&T)"),
                                     &SourceListPage::_AccessURLClick));
    _RzListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_RzListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The request gives a position in viewport coordinates, so it is mapped from the viewport,
        // not from the table.
        _PopupMenu->popup(_RzListView->viewport()->mapToGlobal(at));
    });

    _PopupMenuGroup = new QMenu(this);
    _PopupMenuGroup->setObjectName(QStringLiteral("_PopupMenuGroup"));
    _PopupMenuGroup->addActions(
        {addCommand("N5", QStringLiteral("新建分组"), &SourceListPage::N5Click),
         addCommand("N6", QStringLiteral("修改组名"), &SourceListPage::N6Click),
         addCommand("N7", QStringLiteral("删除分组           "), &SourceListPage::N7Click),
         // The price and title rules of the group checked first.
         addCommand("N_GroupRules", QStringLiteral("规则..."),
                    &SourceListPage::N_GroupRulesClick)});
    _PopupMenuGroup->addSeparator();
    // The group menu has an entry of its own for the move command, with a name of its own.
    _PopupMenuGroup->addAction(addCommand("N14", moveTo->text(), &SourceListPage::_MoveToClick));

    // The selection part of the list's menu again.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(selectAll);
    PopupMenu1->addSeparator();
    PopupMenu1->addActions(checkCommands);
    // As wide as the caption "全选(&A)" followed by fifteen blanks would make it.
    PopupMenu1->setMinimumWidth(PopupMenu1->sizeHint().width() +
                                PopupMenu1->fontMetrics().horizontalAdvance(QString(15, u' ')));
}

QWidget *SourceListPage::buildCommandBar()
{
    auto *barWidget = new QWidget(_PanelMain);
    auto *bar = new QHBoxLayout(barWidget);
    bar->setContentsMargins(0, 0, 0, 0);

    // Commands on the left, the filter bar on the right.
    auto *groupButton = toolButton(_PanelMain, "RzToolButton2", QStringLiteral("分组管理"));
    groupButton->setMenu(_PopupMenuGroup);
    // A click opens the menu at once; the button has no action of its own.
    groupButton->setPopupMode(QToolButton::InstantPopup);
    auto *selectButton = toolButton(_PanelMain, "RzToolButton6", QStringLiteral("选择"));
    selectButton->setMenu(PopupMenu1);
    selectButton->setPopupMode(QToolButton::InstantPopup);
    auto *deleteButton = toolButton(_PanelMain, "RzToolButton7");
    deleteButton->setDefaultAction(N1);
    _Select = new QCheckBox(QStringLiteral("宝贝列表"), _PanelMain);
    _Select->setObjectName(QStringLiteral("_Select"));
    // clicked fires only on the seller's click, not when the box is set from code.
    connect(_Select, &QCheckBox::clicked, this, &SourceListPage::_SelectClick);
    for (QWidget *widget :
         std::initializer_list<QWidget *>{groupButton, selectButton, deleteButton, _Select})
        bar->addWidget(widget);
    bar->addStretch();

    auto *groupLabel = new QLabel(QStringLiteral("分组:"), _PanelMain);
    groupLabel->setObjectName(QStringLiteral("RzLabel2"));
    _Group = new CheckedComboBox(_PanelMain);
    _Group->setObjectName(QStringLiteral("_Group"));
    _Group->setAccessibleName(QStringLiteral("分组"));
    // A change stores the choice at once but reloads nothing; the rows change only on the next
    // search.
    connect(_Group, &CheckedComboBox::checkedChanged, this, &SourceListPage::_GroupChange);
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
    connect(_cmbKeyword, &QComboBox::currentIndexChanged, this, &SourceListPage::_cmbKeywordChange);
    _Keyword = new QLineEdit(_PanelMain);
    _Keyword->setObjectName(QStringLiteral("_Keyword"));
    _Keyword->setAccessibleName(QStringLiteral("关键字"));
    // Enter in the keyword field searches as the search button does.
    connect(_Keyword, &QLineEdit::returnPressed, this, &SourceListPage::_RefreshClick);
    _Refresh = toolButton(_PanelMain, "_Refresh", QStringLiteral("搜索"));
    connect(_Refresh, &QToolButton::clicked, this, &SourceListPage::_RefreshClick);
    for (QWidget *widget : std::initializer_list<QWidget *>{
             groupLabel, _Group, statusLabel, cmbStatus, _cmbKeyword, _Keyword, _Refresh})
        bar->addWidget(widget);
    return barWidget;
}

void SourceListPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show resets the keyword mode. Later shows keep the seller's choice.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    _cmbKeyword->setCurrentIndex(0);
}

// ---- Loading, totals, groups and check marks ---------------------------------------------

void SourceListPage::restoreListState(const QString &widestLink)
{
    // On a store error, the error is shown and the widths and sort of the default state are used.
    const StoreResult<ListViewState> kept = LoadListViewState(m_db, SourceColumnCount);
    if (!kept.ok())
        showStoreError(kept.errorText);
    const ListViewState &state = kept.value;
    // Stored widths are used only when their count matches the columns. Any other count falls back
    // to measured widths.
    if (state.columnWidths.size() == SourceColumnCount) {
        for (int column = 0; column < SourceColumnCount; ++column)
            _RzListView->setColumnWidth(column, state.columnWidths.at(column));
    } else {
        // Room for the widest text each column holds: a whole link, a 12-digit id, the
        // longest status with its check box and icon.
        const QFontMetrics metrics(_RzListView->font());
        // Room for the focus frame on both sides, plus 6 pixels of padding.
        const int margins =
            2 * (_RzListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 6;
        const int checkBox = _RzListView->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4;
        const auto sample = [&](SourceColumn column) -> int {
            switch (column) {
            case StatusColumn:
                // Check box, a 16-pixel icon, a 4-pixel gap, then the Failed status text.
                return checkBox + 16 + 4 +
                       metrics.horizontalAdvance(SourceRow::textOf(SourceRow::Failed));
            case UrlColumn:
                return metrics.horizontalAdvance(widestLink);
            case SaleNumColumn:
                return metrics.horizontalAdvance(QStringLiteral("8888888"));
            case SalePriceColumn:
                return metrics.horizontalAdvance(QStringLiteral("88888.88"));
            case NumIidColumn:
                return metrics.horizontalAdvance(QStringLiteral("888888888888"));
            case TitleColumn:
            case RemarkColumn:
            case SourceColumnCount:
                break;
            }
            return 0;
        };
        QHeaderView *header = _RzListView->horizontalHeader();
        // Each column takes the largest of its default width, its sample plus margins, and its
        // caption's size hint. If the widest link measures 500 pixels, the link column gets 500
        // plus margins instead of 300.
        for (int column = 0; column < SourceColumnCount; ++column) {
            const auto which = SourceColumn(column);
            _RzListView->setColumnWidth(
                column, std::max({SourceListModel::columnWidth(which), sample(which) + margins,
                                  header->sectionSizeHint(column)}));
        }
    }
    // A negative column means no sort was stored, and m_sort stays empty.
    if (state.sortColumn >= 0) {
        m_sort = {SourceColumn(state.sortColumn), state.sortAscending};
        // The next click turns the direction as it would have in the last run.
        SortAscending = !state.sortAscending;
    }
    showSort();
}

// Stores the widths and the last sort. It returns the store's error text, empty on success.
QString SourceListPage::saveListState() const
{
    ListViewState state;
    for (int column = 0; column < SourceColumnCount; ++column)
        state.columnWidths.append(_RzListView->columnWidth(column));
    if (m_sort) {
        state.sortColumn = m_sort->first;
        state.sortAscending = m_sort->second;
    }
    return SaveListViewState(m_db, state);
}

void SourceListPage::showSort()
{
    QHeaderView *header = _RzListView->horizontalHeader();
    if (m_sort)
        header->setSortIndicator(m_sort->first,
                                 m_sort->second ? Qt::AscendingOrder : Qt::DescendingOrder);
    else
        header->setSortIndicator(-1, Qt::DescendingOrder);
}

void SourceListPage::showEmptyListHint()
{
    // Follows the group names, not the rows. A filter that finds nothing keeps the guide hidden
    // while any group exists.
    _EmptyListHint->setVisible(_Group->names().isEmpty());
}

SourceFilter SourceListPage::currentFilter() const
{
    SourceFilter filter;
    filter.groupNames = _Group->checkedNames();
    // Index 1 is list mode. The keyword line is then ignored, and the list's lines are sent
    // instead.
    if (_cmbKeyword->currentIndex() == 1) {
        filter.keywordMode = SourceFilter::KeywordMode::List;
        filter.keywordLines = keywordLines(_List->toPlainText());
    } else {
        filter.keyword = _Keyword->text();
    }
    // Index 0 leaves the status filter at its default.
    if (cmbStatus->currentIndex() == 1)
        filter.status = SourceFilter::Status::Downloaded;
    else if (cmbStatus->currentIndex() == 2)
        filter.status = SourceFilter::Status::NotDownloaded;
    return filter;
}

void SourceListPage::showStoreError(const QString &error)
{
    Prompt::error(this, QStringLiteral("错误"), error);
}

QStringList SourceListPage::checkedGroupNames() const
{
    return _Group->checkedNames();
}

void SourceListPage::RefreshData()
{
    // A second F5 while a load or another run is going is ignored.
    if (m_progress->isBusy() || m_reader)
        return;
    // The marks set since the last load would be lost with the rows that show them.
    AutoSaveStatus();
    m_progress->begin(QStringLiteral("读取数据中..."));
    // The panel stays disabled until endLoad, so no command acts on a half-read list.
    _PanelMain->setEnabled(false);
    m_model->clear();
    m_reader = std::make_unique<SourceReader>(m_db, currentFilter());
    // The first step runs at once; the timer takes the rest.
    readStep();
}

void SourceListPage::readStep()
{
    // False means the reader is done or failed. endLoad handles both and shows any error.
    if (!m_reader->readStep(m_loadStep)) {
        endLoad();
        return;
    }
    // The number shown is the row about to be read, capped at the count. With 100 of 250 rows
    // read, the caption shows 101/250.
    const int next = qMin(int(m_reader->rows().size()) + 1, m_reader->count());
    m_progress->setCaption(QStringLiteral("读取数据中...%1/%2").arg(next).arg(m_reader->count()));
    m_stepTimer.start();
}

void SourceListPage::endLoad()
{
    m_stepTimer.stop();
    // m_reader is emptied before any message can open, so the cancel handler and RefreshData see
    // no load. The reader is destroyed when this method returns.
    const std::unique_ptr<SourceReader> reader = std::move(m_reader);
    // The rows go to the list at once, so it is laid out and painted once.
    m_model->setRows(reader->takeRows());
    // The rows come in the store's order; the seller's last sort still stands.
    if (m_sort)
        m_model->sortRows(m_sort->first, m_sort->second);
    GetTotal();
    m_progress->end();
    _PanelMain->setEnabled(true);
    // The error comes after the rows read so far are shown and the panel is enabled again.
    if (!reader->errorText().isEmpty())
        showStoreError(reader->errorText());
    // Emitted after every load, whether it ended normally, by cancel or on an error.
    emit loaded();
}

void SourceListPage::GetTotal()
{
    const StoreResult<int> total = CountSourceRows(m_db);
    if (!total.ok())
        showStoreError(total.errorText);
    // The store's count of all rows goes out together with the number of rows the list shows.
    emit totalsChanged(TotalsText(total.value, m_model->rowCount()));
}

void SourceListPage::GetGroupList()
{
    const StoreResult<QList<GroupEntry>> groups = ListGroups(m_db, false);
    QStringList names;
    // Names are trimmed before the selector sees them. The trimmed-name lookups elsewhere match
    // against this.
    for (const GroupEntry &group : groups.value)
        names.append(TrimBlanks(group.name));
    if (!groups.ok())
        showStoreError(groups.errorText);
    // Set even after an error, from whatever names came back.
    _Group->setNames(names);
    const StoreResult<QString> choice = ReadOption(m_db, GroupChoiceOption);
    if (!choice.ok())
        showStoreError(choice.errorText);
    // The stored choice is applied after the names are set, so it can match them.
    _Group->restore(choice.value);
    showEmptyListHint();
}

void SourceListPage::_GroupChange()
{
    // The selector's text, its checked names joined by commas, is stored on every change.
    if (const QString error = WriteOption(m_db, GroupChoiceOption, _Group->text());
        !error.isEmpty())
        showStoreError(error);
}

void SourceListPage::AutoSaveStatus()
{
    // Only the marks the store does not hold yet: the list is the one writer of the marks
    // besides the download run, which unchecks the row it marks as downloaded, so every other
    // row's stored mark is the one it was read with. Saving a long list's marks whole costs
    // more than reading the list.
    QList<qint64> checked;
    QList<qint64> unchecked;
    for (const SourceRow &row : m_model->rows()) {
        if (!row.markStored)
            (row.checked ? checked : unchecked).append(row.uniqid);
    }
    // No store access when every mark is already held.
    if (checked.isEmpty() && unchecked.isEmpty())
        return;
    if (const QString error = SaveCheckMarks(m_db, checked, unchecked); !error.isEmpty()) {
        // On failure markStored stays false, so the next save tries these rows again.
        showStoreError(error);
        return;
    }
    m_model->setMarksStored();
}

void SourceListPage::_RefreshClick()
{
    if (m_progress->isBusy())
        return;
    // RefreshData checks busy and a running load again itself.
    RefreshData(); // saves the marks first
}

void SourceListPage::_cmbKeywordChange()
{
    const bool listMode = _cmbKeyword->currentIndex() == 1;
    _listkeyword->setVisible(listMode);
    // In list mode the keyword line is disabled, which FindShortcut uses to pick the field to
    // focus.
    _Keyword->setEnabled(!listMode);
}

void SourceListPage::_ListChange()
{
    // The lines the filter searches for; an empty line matches nothing and is not counted.
    const QStringList lines = keywordLines(_List->toPlainText());
    // Lines are not trimmed, so a line of blanks counts. "a\n\nb" counts 2.
    const auto count = std::count_if(lines.cbegin(), lines.cend(),
                                     [](const QString &line) { return !line.isEmpty(); });
    _ListTotal->setText(QStringLiteral("共 %1 项").arg(count));
}

void SourceListPage::_RzListViewColumnClick(int column)
{
    // The model moves its persistent indexes, so the selection follows its rows.
    m_model->sortRows(SourceColumn(column), SortAscending);
    m_sort = {SourceColumn(column), SortAscending};
    SortAscending = !SortAscending;
    // The header turned its own arrow on the click: it shows the list's direction instead.
    showSort();
}

QList<int> SourceListPage::selectedRows() const
{
    QList<int> rows;
    // selectedRows is sorted so copies, the export and deletion follow list order rather than the
    // order of selecting.
    for (const QModelIndex &index : _RzListView->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<qint64> SourceListPage::selectedKeys() const
{
    QList<qint64> keys;
    // The store key comes from UniqidRole, read at each row's current position.
    for (const int row : selectedRows())
        keys.append(
            m_model->index(row, StatusColumn).data(SourceListModel::UniqidRole).toLongLong());
    return keys;
}

// ---- Groups and list commands ------------------------------------------------------------

std::optional<QString> SourceListPage::acceptGroupName(const std::optional<QString> &answer,
                                                       const QString &emptyMessage,
                                                       const QString &renamedFrom)
{
    // No answer means the input window was cancelled: no message.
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
    // Excluding renamedFrom lets a group be renamed to a case variant of its own name. For
    // example, "abc" to "ABC" is not taken as a clash.
    const StoreResult<bool> exists = GroupExists(m_db, name, renamedFrom);
    if (!exists.ok()) {
        showStoreError(exists.errorText);
        return std::nullopt;
    }
    if (exists.value) {
        Prompt::warn(this, Hint, QStringLiteral("\"%1\"该组已存在,请重新输入组名.").arg(name));
        return std::nullopt;
    }
    return name;
}

void SourceListPage::N5Click()
{
    const auto name = acceptGroupName(Prompt::current().input(this, QStringLiteral("新建组"),
                                                              QStringLiteral("请输入新组名:"), {}),
                                      QStringLiteral("新建失败,组名不能为空."));
    if (!name)
        return;
    if (const QString error = InsertGroup(m_db, *name); !error.isEmpty()) {
        showStoreError(error);
        return;
    }
    Prompt::inform(this, Hint, QStringLiteral("新建组完成,请确认."));
    // The name is appended to the selector instead of reading the store again.
    _Group->setNames(_Group->names() << *name);
    showEmptyListHint();
}

void SourceListPage::N6Click()
{
    if (_Group->checkedNames().isEmpty()) {
        Prompt::warn(this, Hint, QStringLiteral("请选择组.(如果选择多组,将以第一个组为准)"));
        return;
    }
    // With several groups checked, only the first is renamed.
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
    if (const QString error = RenameGroup(m_db, oldName, *newName); !error.isEmpty()) {
        showStoreError(error);
        return;
    }
    Prompt::inform(this, Hint, QStringLiteral("修改组名完成,请确认."));
    // The group list is read again to show the new name. The rows are not reloaded.
    GetGroupList();
}

void SourceListPage::N7Click()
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
    // Every checked group is deleted in one call, rows first.
    if (const QString error = DeleteGroups(m_db, _Group->checkedNames()); !error.isEmpty()) {
        showStoreError(error);
        return;
    }
    Prompt::inform(this, Hint, QStringLiteral("删除组完成,请确认."));
    // Groups first, then the rows, so the list drops the deleted groups' rows.
    GetGroupList();
    RefreshData();
}

void SourceListPage::N_GroupRulesClick()
{
    if (_Group->checkedNames().isEmpty()) {
        Prompt::warn(this, Hint, QStringLiteral("请选择组.(如果选择多组,将以第一个组为准)"));
        return;
    }
    if (!m_groupRules)
        m_groupRules = new GroupRulesDialog(m_db, window());
    // Set before the window opens, because its show event reads the name.
    m_groupRules->setGroupName(_Group->checkedNames().first());
    Prompt::runModal(*m_groupRules);
}

void SourceListPage::_MoveToClick()
{
    const QList<qint64> keys = selectedKeys();
    if (keys.isEmpty()) {
        Prompt::warn(this, Hint, QStringLiteral("请选择要移动到组的项"));
        return;
    }
    if (!m_moveToGroup)
        m_moveToGroup = new TfrmMoveToGroup(m_db, window());
    m_moveToGroup->setRows(keys);
    // Reloads only when the move was confirmed.
    if (Prompt::runModal(*m_moveToGroup) == QDialog::Accepted)
        RefreshData();
}

void SourceListPage::N1Click()
{
    // A run reads its rows from the list: rows it still holds stay until it ends.
    if (m_progress->isBusy())
        return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        Prompt::warn(this, Hint, QStringLiteral("请选择要删除的项"));
        _RzListView->setFocus();
        return;
    }
    // A single row is named by its link; several are counted.
    const QString question = rows.size() == 1
                                 ? QStringLiteral("是否要删除: ") + m_model->row(rows.first()).url
                                 : QStringLiteral("是否要删除选中的 %1 个项?").arg(rows.size());
    if (!Prompt::askYesNo(this, Hint, question))
        return;
    if (const QString error = DeleteRows(m_db, selectedKeys()); !error.isEmpty()) {
        showStoreError(error);
        return;
    }
    // RefreshData also saves the check marks before reading the rows again.
    RefreshData();
}

void SourceListPage::A1Click()
{
    // Selects rows; it does not check them.
    _RzListView->selectAll();
}

void SourceListPage::N4Click()
{
    m_model->setAllChecked(true);
}

void SourceListPage::N9Click()
{
    m_model->setAllChecked(false);
}

void SourceListPage::N17Click()
{
    // Only rows whose mark changes send a signal and lose markStored.
    for (const int row : selectedRows())
        m_model->setChecked(row, true);
}

void SourceListPage::N18Click()
{
    for (const int row : selectedRows())
        m_model->setChecked(row, false);
}

void SourceListPage::N_CheckFailedClick()
{
    // A run reads the check marks as it goes: unchecking its rows would end it.
    if (m_progress->isBusy())
        return;
    m_model->checkFailedRows();
}

void SourceListPage::_SelectClick()
{
    if (m_progress->isBusy())
        return;
    // The box's own new state gives the direction: checked checks every row, unchecked clears
    // them.
    m_model->setAllChecked(_Select->isChecked());
}

void SourceListPage::CopyText_URL(SourceColumn column)
{
    QStringList texts;
    for (const int row : selectedRows())
        texts.append(m_model->index(row, column).data(SourceListModel::FullTextRole).toString());
    const QString text = CollectCopyText(texts);
    // With nothing to copy, the clipboard keeps its old contents.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void SourceListPage::N13Click()
{
    const QString proposal =
        ExportFileProposal(QDateTime::currentDateTime()) + QStringLiteral(".csv");
    // An existing file is replaced without asking.
    QString fileName = Prompt::current().saveFileNameReplacing(
        this, QStringLiteral("另存为"), proposal, QStringLiteral("csv 文件(*.csv)"));
    if (fileName.isEmpty())
        return;
    // ".csv" is added only when the name has no suffix. "list" becomes "list.csv", while
    // "list.txt" is kept.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".csv");
    QList<SourceRow> rows;
    // With no rows selected, the file is written with no lines.
    for (const int row : selectedRows())
        rows.append(m_model->row(row));
    if (const QString error = WriteRowExport(fileName, rows); !error.isEmpty()) {
        Prompt::error(this, QStringLiteral("错误"), error);
        return;
    }
    Prompt::inform(this, Hint, QStringLiteral("完成另存，请确认."));
}

void SourceListPage::FindShortcut()
{
    // Ignored while a load has the panel disabled.
    if (!_PanelMain->isEnabled())
        return;
    // An enabled keyword line means keyword mode. Otherwise the list field takes the focus.
    if (_Keyword->isEnabled()) {
        _Keyword->setFocus(Qt::ShortcutFocusReason);
        _Keyword->selectAll();
    } else {
        _List->setFocus(Qt::ShortcutFocusReason);
        _List->selectAll();
    }
}

void SourceListPage::_AccessURLClick()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // Only the first selected row is opened.
    QDesktopServices::openUrl(QUrl(m_model->row(rows.first()).url));
}
