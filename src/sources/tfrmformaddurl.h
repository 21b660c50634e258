#pragma once

#include "sources/itemlinks.h"
#include "sources/listingparsers.h"
#include "sources/shopsearch.h"
#include "support/appsettings.h"

#include <QDialog>
#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QSqlDatabase>

#include <functional>
#include <memory>

class ListingBrowserPage;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;

// The add-links dialog: a shop-search bar over a list of item links that the user pastes or a
// search fills, and the button that adds the list to the source list of one group.
class TfrmFormAddURL final : public QDialog
{
    Q_OBJECT

public:
    // The browser profile is kept in `dataFolder` (the running program's when empty).
    TfrmFormAddURL(QSqlDatabase db, const AppSettings &settings, QWidget *parent = nullptr,
                   const QString &dataFolder = {});
    ~TfrmFormAddURL() override;

    // Opens the dialog, modal to the window `opener`, for the first of the checked
    // `groupNames`; the opener's own dialog is made the first time and kept. False when it does
    // not open. `rowsAdded` runs when it closes after rows were added: the opener reloads its
    // list. A new dialog keeps its browser profile in `dataFolder`.
    static bool OpenForGroups(QWidget *opener, QSqlDatabase db, const AppSettings &settings,
                              const QStringList &groupNames, std::function<void()> rowsAdded,
                              const QString &dataFolder = {});

    // The group number written into every added row.
    [[nodiscard]] qint64 groupTag() const { return m_groupTag; }
    void setGroupTag(qint64 tag) { m_groupTag = tag; }

    // Handlers.
    void FormShow();
    void FormResize();
    void _URLChange();
    void _StartDownloadClick();
    void _SearchClick();
    void _TimerTimer();
    void _Cancel2Click();
    void RzURLLabel1Click();

    // Puts `lines` at the end of the list in one edit, as a listing page's parser hands them
    // over.
    void appendListLines(const QStringList &lines);

    // The cookie text the program's browser profile holds for `address`; empty when none.
    [[nodiscard]] QString GetIECookie(const QString &address) const;
    // Empties the cache of the program's browser profile, which keeps no entries by address.
    void DeleteIECache(const QString &address);
    void RzBitBtn1Click();
    void chkslowClick();
    void _secChange();

    // The search the dialog runs.
    [[nodiscard]] ShopSearch *shopSearch() const { return m_shopSearch; }
    // The program's browser profile, made once the dialog is first on screen (its stored
    // cookies go with a search's first request), and the hidden page that loads the flagship
    // shops' pages, made for the first search that loads through it; either is made by its
    // call when not there yet. The dialog holds no browser engine before it first shows.
    [[nodiscard]] QWebEngineProfile *profile();
    [[nodiscard]] ListingBrowserPage *browserPage();
    [[nodiscard]] bool hasBrowserEngine() const { return m_profile != nullptr; }
    // The program's browser window that the link label opens; none while it is closed.
    [[nodiscard]] QWebEngineView *browserWindow() const { return m_browserWindow; }
    // Whether the list is being added to the source list.
    [[nodiscard]] bool isInserting() const { return m_insertion != nullptr; }

    // Every way of closing (the cancel button, Esc, the close box, or after rows were added)
    // ends the search, the page under way included.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The opener's dialog, made ready for the first of `groupNames`; none when it cannot open.
    static TfrmFormAddURL *prepareForGroups(QWidget *opener, QSqlDatabase db,
                                            const AppSettings &settings,
                                            const QStringList &groupNames,
                                            const QString &dataFolder);
    void buildSearchBar();
    void buildHintBar();
    void buildBottomBar();
    void buildProcessPanel();
    void showStoreError(const QString &error);
    void connectShopSearch();
    // Forgets the cookies of `host`, in the HTTP client's jar and the browser profile.
    void dropCookiesOf(const QString &host);
    // Starts the list's insertion under the progress panel; the dialog closes with OK when it
    // ends. A failure shows `errorSuffix` after the store's error text.
    void insertLines(InsertVariant variant, const QString &errorSuffix = {});
    void insertionFinished(const QString &errorSuffix);
    // Enables the commands that may run now.
    void updateCommands();
    // The dialog's part of a listing request: the diagnostics, the link label, the cache.
    void ProcessURL(const ListingRequest &request);

    class BrowserFetchOnDemand;

    QSqlDatabase m_db;
    AppSettings m_settings;
    QString m_dataFolder; // the browser profile is kept there
    qint64 m_groupTag = 0;
    int m_partition = 0; // the partition of the rows; 0 in this program
    // Kept for the dialog's life: its request headers go with every later search.
    ShopSearch *m_shopSearch = nullptr;
    QPointer<SourceLineInsertion> m_insertion;
    QMetaObject::Connection m_closedConnection; // tells the opener how this opening ended
    // The program's own browser profile: its cookies go with the shop requests.
    QWebEngineProfile *m_profile = nullptr;
    QList<QNetworkCookie> m_cookies; // what the profile's cookie store holds
    ListingBrowserPage *EmbeddedWB1 = nullptr;
    std::unique_ptr<BrowserFetchOnDemand> m_browserFetch;
    QWebEngineView *m_browserWindow = nullptr;

    QWidget *_PanelSearch = nullptr;
    QComboBox *_Type = nullptr;
    QLineEdit *_TaobaoURL = nullptr;
    QLineEdit *_Keyword = nullptr;
    QPushButton *_Search = nullptr;
    QPlainTextEdit *_URL = nullptr;
    QPlainTextEdit *_Debug = nullptr;
    QCheckBox *_check = nullptr;
    QCheckBox *chkslow = nullptr;
    QSpinBox *_sec = nullptr;
    QLabel *_secUnit = nullptr;
    QCheckBox *chkClearCache = nullptr;
    QCheckBox *_chkhttps = nullptr;
    QLabel *RzURLLabel1 = nullptr;
    QPushButton *_StartDownload = nullptr;
    QPushButton *RzBitBtn1 = nullptr;
    QFrame *_ProcessPanel = nullptr;
    QLabel *_lblCaption = nullptr;
    QProgressBar *_RzAnimator = nullptr;
    QPushButton *_Cancel2 = nullptr;
    QStatusBar *_StatusBar = nullptr;
    QLabel *m_lineCount = nullptr;
    QTimer *_Timer = nullptr; // the search's page timer
};
