#pragma once

#include "guibase/prompt.h"
#include "updatesteps.h"

#include <QWidget>

class HttpClient;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

// What the updater works on; the program builds it from its folder and Orvane.ini.
struct UpdaterSetup
{
    static constexpr int DefaultRequestDeadlineMs = 10 * 60 * 1000;
    static constexpr qint64 DefaultMaxProgramSize = 512LL * 1024 * 1024;

    QString programFolder;     // with a trailing separator
    QString makerSite;         // host, may carry a port
    QString publicKey;         // base64 Ed25519 key that signs new builds
    int replaceWaitMs = 10000; // how long the main program may keep its file locked
    // Time allowed for each request, however steadily it trickles: a stalled server must not
    // hold the updater for ever, a slow line must still get a whole build through.
    int requestDeadlineMs = DefaultRequestDeadlineMs;
    qint64 maxProgramSize = DefaultMaxProgramSize; // the largest build that is downloaded
    RenameFunction rename; // how the new file replaces the old; empty for the file system's own

    QString targetFile() const; // the installed main program
};

// The online-update window: one pass, started 100 ms after creation, that compares the
// installed main program with the server's version and replaces it with a newer signed build.
class TfrmUpdate final : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmUpdate(const UpdaterSetup &setup, QWidget *parent = nullptr);
    ~TfrmUpdate() override;

    bool isPassRunning() const { return m_passRunning; }

    // The version of the installed main program, "0" when it has none.
    QString GetBuildInfo() const;

signals:
    // The updater is done: the window was closed and no pass is running.
    void finished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void runPass();
    void downloadPhase(const QString &serverVersion, const QString &installedVersion);
    // The pass ends without a download: the window shows `title` and `message`, says the
    // message in a box and closes itself, which offers to start the main program.
    void closingEnding(const QString &title, const QString &message, Prompt::Icon icon);
    void upToDateEnding();
    // The site gave no version (unreachable, an error, no version in the answer).
    void cannotConnectEnding();
    void endPass(const QString &status);
    bool stoppedByClose();
    void closeQuery();
    QString fileAddress() const;
    QByteArray fetch(const QUrl &url, qint64 maxSize, bool *ok);
    void setStatus(const QString &text);
    void setCaptions(const QString &title, const QString &message);
    void _CancelClick();

    UpdaterSetup m_setup;
    std::unique_ptr<HttpClient> m_http;
    bool m_passRunning = false;
    bool m_closedDuringPass = false;
    bool m_stopRequested = false;  // the window was closed: the pass ends where it stands
    bool m_endingByItself = false; // the pass closes the window at its end

    QLabel *_Title = nullptr;
    QTableWidget *_StringGrid = nullptr;
    QLabel *_MsgCaption = nullptr;
    QProgressBar *_ProgressBar = nullptr;
    QPushButton *_Cancel = nullptr;
    QTimer *m_timer = nullptr;
};
