#pragma once

#include "download/downloadoptions.h"
#include "download/downloadrun.h"
#include "download/runprogress.h"
#include "download/ttbapp.h"
#include "support/appsettings.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QSqlDatabase>

#include <memory>

class ProgressPanel;
class QAction;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolBar;
class QuotaRequest;
class RelayHostLookup;
class RelaySettingsDialog;
class ServiceStatusBar;
class SourceListModel;
class SourceListPage;
class TfrmAbout;
class TfrmMsgBox;

// What the main window works with.
struct MainWindowSetup
{
    QSqlDatabase db;
    QString programFolder; // with a trailing separator
    // The store's, the settings file's, the tips', Error.log's and the browser profile's
    // folder, with a trailing separator; the program folder when empty (a portable copy).
    QString dataFolder;
    // Installed by a package or an installer, which also updates it.
    bool installedCopy = false;
    AppSettings settings;
    QString version; // four numbers joined by points
    // The program's window ends the application when it closes; a test's window leaves the
    // test's own event loop alone.
    bool endsApplication = false;
    // The start-up delays after the window first shows: the list and the quota, then the
    // tips, whose request waits a little more. Tests shorten them.
    int loginDelayMs = 500;
    int tipsDelayMs = 1000;
    int tipsWaitMs = 100;
};

// The main window's frame: menus, toolbar, options bar, the page of the source list, the
// status bars with the service notices, the progress panel, the tray icon, start-up and exit.
class TfrmFromDownload final : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmFromDownload(const MainWindowSetup &setup, QWidget *parent = nullptr);
    ~TfrmFromDownload() override;

    const TTBAPP &relaySettings() const { return m_app; }
    SourceListPage *sourceList() const { return m_sourceList; }
    SourceListModel *listModel() const;
    ProgressPanel *progressPanel() const { return m_progress; }

    // The source list's loading, totals, groups and check marks, done by its page.
    void RefreshData();
    void GetTotal();
    void GetGroupList();
    void AutoSaveStatus();
    // The menus' and the toolbar buttons' colours.
    void SetColor();

    // Asks the relay for the remaining quota; the pane shows the answer when it comes. The
    // calls made while a request is under way are served by one more request after it.
    void GetFlow();
    // The relay's address has been looked up (or the look-up failed): a download may start.
    bool relayHostKnown() const { return m_relayHostKnown; }

    // Appends a line to the debug log while it is shown; secrets never appear in it.
    void AppendDebug(const QString &line);

    // The run's cancel flag: the progress panel's cancel button sets it, the next list load
    // or run clears it.
    bool Cancelled() const;

    // The download run.
    // The first checked row of the list, -1 when none is checked.
    int GetURLIndex() const;
    // The pause between the rows of a run (200 ms); tests and scenarios may shorten it.
    void setRowInterval(int milliseconds);
    // The time allowed for each relay request; tests may shorten it.
    void setRelayDeadline(int milliseconds);
    // The inactivity time-out of the picture workers; tests may shorten it.
    void setPictureReadTimeout(int milliseconds);
    // The pause before a failed picture is tried again; tests may shorten it.
    void setPictureRetryPause(int milliseconds);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *addCommand(const char *objectName, const QString &caption,
                        void (TfrmFromDownload::*handler)());
    void buildMenus();
    void buildToolbar();
    void buildOptionsBar(QWidget *parent, QBoxLayout *layout);
    void buildTray();
    void loadOptions();
    [[nodiscard]] DownloadOptions currentOptions() const;
    void showStoreError(const QString &error);

    // The download run: the window asks the start's questions and shows what the run reports.
    DownloadRun *downloadRun();
    void _StartClick();
    bool prepareRunFolders();
    [[nodiscard]] RelayRequestSettings runRelaySettings() const;
    bool choosePackageWrite();
    void _Timer_SourceTimer();
    void WinHTTP_SourceDone();
    void WMDownloadProgress(qint64 uniqid, const QString &remark);
    void rowDownloaded(qint64 uniqid, const QString &remark);
    void rowFailed(qint64 uniqid, const QString &remark);
    void rowMarkedFailed(qint64 uniqid, const QString &remark);
    void runRowStarted(int number, int count);
    void runRowFinished();
    void showRunProgress();
    void runEnded(DownloadRun::Outcome outcome, const QString &message, const RunCounts &counts);
    void stopRun();
    int rowIndexOf(qint64 uniqid) const;
    QString packagePath() const;

    // Start-up and service notices.
    void startRelayHostLookup();
    void relayHostFound();
    void quotaAnswered();
    // The notice pane: the notice text, or that the relay account is still to be set.
    void showNotice();
    void relaySettingsSaved(const AppSettings &settings);

    // Handlers.
    void TimerLoginTimer();
    void _TimerEncoderTimer();
    void _PanelFlowClick();
    void _SaveFileButtonClick();
    void RzToolButton4Click();
    void RzToolButton1Click();
    void N87Click();
    void D2Click();
    void N19Click();
    void MenuItem3Click();
    void N_RelaySettingsClick();
    void _LoginInfoClick();
    void H2Click();
    void TindrelK1Click();
    void F2Click();
    void U1Click();
    void TindrelA2Click();

    MainWindowSetup m_setup;
    TTBAPP m_app;
    QString m_tipsFile;
    bool m_shownOnce = false;
    RelayHostLookup *m_relayHostLookup = nullptr;
    bool m_relayHostKnown = false;
    // The start-up's quota request waits for the relay's address.
    bool m_quotaAfterRelayHost = false;
    QuotaRequest *m_quotaRequest = nullptr;
    bool m_quotaAgain = false; // GetFlow was called while m_quotaRequest was under way
    bool m_skipExitPath = false;

    ProgressPanel *m_progress = nullptr;
    SourceListPage *m_sourceList = nullptr;
    ServiceStatusBar *m_statusBar = nullptr;
    TfrmAbout *m_about = nullptr;
    RelaySettingsDialog *m_relaySettings = nullptr;
    TfrmMsgBox *m_fileExists = nullptr;
    std::unique_ptr<RunRowList> m_runRows;
    std::unique_ptr<RunOptionSource> m_runOptions;
    std::unique_ptr<DownloadRun> m_downloadRun;
    QString m_runPackage; // the package the run writes, as the start checked it
    RunFolders m_runFolders;
    PackageWriteChoice m_runWrite = PackageWriteChoice::Create;
    RunProgressClock m_runClock;
    QElapsedTimer m_runElapsed;
    QTimer *m_runTimeTimer = nullptr; // the elapsed time moves on while a row takes long

    QToolBar *_ObjectToolbar = nullptr;
    QAction *_Start = nullptr;
    QAction *H2 = nullptr;
    QAction *U1 = nullptr;
    QLineEdit *_SaveFile = nullptr;
    QCheckBox *_chkClearLink = nullptr;
    QCheckBox *_PagePrice = nullptr;
    QCheckBox *_chkDescLocal = nullptr;
    QCheckBox *chkContinuePastFailure = nullptr;
    QCheckBox *chkSkipPackaged = nullptr;
    QRadioButton *_Version55 = nullptr;
    QRadioButton *_Version56 = nullptr;
    QTabWidget *_RzPageControl = nullptr;
    QPlainTextEdit *_Debug = nullptr;
    QLabel *_StatusBar = nullptr;
    QTimer *TimerLogin = nullptr;
    QTimer *_TimerEncoder = nullptr;
    QSystemTrayIcon *RzTrayIcon = nullptr;
    QMenu *_PopupMenuTray = nullptr;
};
