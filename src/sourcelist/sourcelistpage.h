#pragma once

#include "sourcequery.h"

#include <QList>
#include <QSqlDatabase>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class CheckedComboBox;
class GroupRulesDialog;
class ProgressPanel;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTableView;
class QToolButton;
class SourceListModel;
class TfrmMoveToGroup;

// The page of the source list: the command and filter bars, the list with its menus, and the
// group, row and check-mark commands. It loads under the window's progress panel and tells
// the window the totals for its status bar.
//
// A load reads loadStep() rows at once; a longer list is read on later turns of the event
// loop, so the window stays responsive and the panel's cancel button ends the load, keeping
// the rows read. A list no longer than one step is whole when RefreshData() returns.
class SourceListPage final : public QWidget
{
    Q_OBJECT

public:
    SourceListPage(QSqlDatabase db, ProgressPanel *progress, QWidget *parent = nullptr);
    ~SourceListPage() override;

    static constexpr int DefaultLoadStep = 2000;

    SourceListModel *listModel() const { return m_model; }
    // The group names checked in the filter bar, in the selector's order.
    QStringList checkedGroupNames() const;

    // Loading, totals, groups and check marks. A load stores the marks of the rows shown
    // first and keeps the last column sort.
    void RefreshData();
    void GetTotal();
    void GetGroupList();
    void AutoSaveStatus();

    // The column widths and the last sort kept in the store; columns with none kept are sized
    // to their content, the link column to `widestLink`. Call once, before the first load.
    void restoreListState(const QString &widestLink);
    // Keeps the widths and the sort in the store for the next start. Returns the error text.
    [[nodiscard]] QString saveListState() const;

    // The rows read in one turn of the event loop.
    int loadStep() const { return m_loadStep; }
    void setLoadStep(int rows) { m_loadStep = qMax(1, rows); }

    // The direction of the next column sort; every column shares it.
    bool SortAscending = false;

    // Handlers of the page's controls and commands.
    void _RefreshClick();
    void _GroupChange();
    void _cmbKeywordChange();
    void _ListChange();
    void _RzListViewColumnClick(int column);
    void N5Click();
    void N6Click();
    void N7Click();
    void N_GroupRulesClick();
    void _MoveToClick();
    void N1Click();
    void A1Click();
    void N4Click();
    void N9Click();
    void N17Click();
    void N18Click();
    void N_CheckFailedClick();
    void _SelectClick();
    // Copies the texts of `column` of the selected rows: the link or the title.
    void CopyText_URL(SourceColumn column);
    void N13Click();
    void _AccessURLClick();
    // Ctrl+F: the cursor to the keyword box, its text selected (the list of keywords in list
    // mode).
    void FindShortcut();

signals:
    // The status bar's totals: all rows of the store and the rows listed.
    void totalsChanged(const QString &text);
    // A load has ended: all rows are listed, or those read before a cancel or a failure.
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QAction *addCommand(const char *objectName, const QString &caption,
                        void (SourceListPage::*handler)());
    QWidget *buildCommandBar();
    void buildMenus();
    [[nodiscard]] SourceFilter currentFilter() const;
    void readStep();
    void endLoad();
    [[nodiscard]] QList<int> selectedRows() const;
    [[nodiscard]] QList<qint64> selectedKeys() const;
    void showStoreError(const QString &error);
    // The list's one-line guide shows while the store holds no group.
    void showEmptyListHint();
    void showSort();
    // A typed group name, trimmed, when it is not empty, holds no comma and no group other
    // than `renamedFrom` has it yet in any letter case; otherwise the refusal is shown and
    // nothing is returned.
    [[nodiscard]] std::optional<QString> acceptGroupName(const std::optional<QString> &answer,
                                                         const QString &emptyMessage,
                                                         const QString &renamedFrom = {});

    QSqlDatabase m_db;
    ProgressPanel *m_progress;
    SourceListModel *m_model;
    TfrmMoveToGroup *m_moveToGroup = nullptr;
    GroupRulesDialog *m_groupRules = nullptr;
    bool m_shownOnce = false;
    std::unique_ptr<SourceReader> m_reader;
    QTimer m_stepTimer;
    int m_loadStep = DefaultLoadStep;
    // The column and direction of the last sort, applied again after every load.
    std::optional<std::pair<SourceColumn, bool>> m_sort;

    QWidget *_PanelMain = nullptr;
    CheckedComboBox *_Group = nullptr;
    QComboBox *cmbStatus = nullptr;
    QComboBox *_cmbKeyword = nullptr;
    QLineEdit *_Keyword = nullptr;
    QToolButton *_Refresh = nullptr;
    QCheckBox *_Select = nullptr;
    QTableView *_RzListView = nullptr;
    QWidget *_listkeyword = nullptr;
    QPlainTextEdit *_List = nullptr;
    QLabel *_ListTotal = nullptr;
    QLabel *_EmptyListHint = nullptr;
    QMenu *_PopupMenu = nullptr;
    QMenu *_PopupMenuGroup = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr;
};
