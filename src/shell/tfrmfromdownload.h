#pragma once

#include "download/downloadoptions.h"
#include "download/ttbapp.h"
#include "shell/startupsteps.h"
#include "sourcelist/sourcequery.h"
#include "support/appsettings.h"

#include <QList>
#include <QMainWindow>
#include <QSqlDatabase>

#include <optional>

class CheckedComboBox;
class MarqueeLabel;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSystemTrayIcon;
class QTableView;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class SourceListModel;
class TfrmAbout;
class TfrmMoveToGroup;

// What the main window works with.
struct MainWindowSetup
{
    QSqlDatabase db;
    QString programFolder; // with a trailing separator
    AppSettings settings;
    QString version; // four numbers joined by points
    // The program's window ends the application when it closes; a test's window leaves the
    // test's own event loop alone.
    bool endsApplication = false;
};

// The main window: the source list with its filter bar, groups and list commands, the
// download options, the status bars with the service notices, and the tray icon.
class TfrmFromDownload final : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmFromDownload(const MainWindowSetup &setup, QWidget *parent = nullptr);
    ~TfrmFromDownload() override;

    const TTBAPP &relaySettings() const { return m_app; }
    SourceListModel *listModel() const { return m_model; }

    // Source list (loading, totals, groups, check marks).
    void RefreshData();
    void GetTotal();
    void GetGroupList();
    void AutoSaveStatus();
    QColor SetFillColor(int index) const;
    // The menus' and the toolbar buttons' colours.
    void SetColor();

    // Service notices.
    void GetFlow();

    // Appends a line to the debug log while it is shown; secrets never appear in it.
    void AppendDebug(const QString &line);

    // Closes without saving the options (the online update hands over).
    bool skipsExitPath() const { return m_skipExitPath; }

    // The run's cancel flag; the progress panel's cancel button sets it.
    bool Cancelled = false;
    // The direction of the next column sort; every column shares it.
    bool SortAscending = false;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildOptionsBar(QWidget *parent, class QBoxLayout *layout);
    QWidget *buildListPage();
    void buildStatusBars();
    void buildProgressPanel();
    void buildTray();
    void loadOptions();
    DownloadOptions currentOptions() const;
    SourceFilter currentFilter() const;
    QList<int> selectedRows() const;
    QList<qint64> selectedKeys() const;
    void showProgressPanel(const QString &caption);
    void hideProgressPanel();
    void placeProgressPanel();
    void showStoreError(const QString &error);
    // A typed group name, trimmed, when it is not empty, holds no comma and no group other
    // than `renamedFrom` has it yet in any letter case; otherwise the refusal is shown and
    // nothing is returned.
    std::optional<QString> acceptGroupName(const std::optional<QString> &answer,
                                           const QString &emptyMessage,
                                           const QString &renamedFrom = {});

    // Handlers.
    void TimerLoginTimer();
    void _TimerEncoderTimer();
    void _RefreshClick();
    void _GroupChange();
    void _cmbKeywordChange();
    void _ListChange();
    void _RzListViewColumnClick(int column);
    void _PanelFlowClick();
    void _CancelClick();
    void N5Click();
    void N6Click();
    void N7Click();
    void _MoveToClick();
    void N1Click();
    void A1Click();
    void N4Click();
    void N9Click();
    void N17Click();
    void N18Click();
    void _SelectClick();
    // Copies the texts of `column` of the selected rows: the link or the title.
    void CopyText_URL(SourceColumn column);
    void N13Click();
    void _AccessURLClick();
    void _SaveFileClick();
    void RzToolButton4Click();
    void RzToolButton1Click();
    void N87Click();
    void D2Click();
    void N19Click();
    void MenuItem3Click();
    void H2Click();
    void TindrelK1Click();
    void F2Click();
    void U1Click();
    void TindrelA2Click();

    MainWindowSetup m_setup;
    TTBAPP m_app;
    QString m_tipsFile;
    bool m_shownOnce = false;
    bool m_skipExitPath = false;

    SourceListModel *m_model = nullptr;
    TfrmAbout *m_about = nullptr;
    TfrmMoveToGroup *m_moveToGroup = nullptr;

    QToolBar *_ObjectToolbar = nullptr;
    QToolButton *_SearchURL = nullptr;
    QLineEdit *_SaveFile = nullptr;
    QToolButton *_Start = nullptr;
    QCheckBox *_chkClearLink = nullptr;
    QCheckBox *_PagePrice = nullptr;
    QCheckBox *_chkDescLocal = nullptr;
    QRadioButton *_Version55 = nullptr;
    QRadioButton *_Version56 = nullptr;
    QTabWidget *_RzPageControl = nullptr;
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
    QPlainTextEdit *_Debug = nullptr;
    QLabel *_StatusBar = nullptr;
    QLabel *_VersionStatus = nullptr;
    QPushButton *_PanelFlow = nullptr;
    MarqueeLabel *_Status_TBATips = nullptr;
    QLabel *_LoginInfo = nullptr;
    QFrame *_ProcessPanel = nullptr;
    QLabel *_lblCaption = nullptr;
    QPushButton *_Cancel = nullptr;
    QTimer *TimerLogin = nullptr;
    QTimer *_TimerEncoder = nullptr;
    QSystemTrayIcon *RzTrayIcon = nullptr;
    QMenu *_PopupMenuTray = nullptr;
};
