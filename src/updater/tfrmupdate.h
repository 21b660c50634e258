#pragma once

#include "guibase/prompt.h"
#include "support/httprequest.h"
#include "updatesteps.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTemporaryFile;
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
// The pass never waits in place: each request and each pause ends in a handler, and the window
// answers clicks and repaints all along. Closing the window during a request or a pause stops
// the pass where it stands.
class TfrmUpdate final : public QWidget
{
    Q_OBJECT

public:
    // Where the pass stands. The window's timer and its one request report to the handler of
    // the state they were started in.
    enum class PassState
    {
        Waiting,              // shown; the pass begins on the timer's first tick
        Pausing,              // the short pause before the first request
        FetchingVersion,      // GET of the server's version text
        AskingSize,           // HEAD of the program file, for its size
        DownloadingProgram,   // GET of the program file
        DownloadingSignature, // GET of its detached signature
        ReplacingProgram,     // the rename is retried while the main program holds its file
        Ending,               // the pass says its end in a message and closes the window
        ClosedWhileEnding,    // the user closed the window while that message was up
        Done,                 // the pass ended; the window stays open until it is closed
        Closed,               // the updater is done and has said so with finished()
    };
    Q_ENUM(PassState)

    static constexpr int StartDelayMs = 100;
    static constexpr int PauseMs = 500;
    static constexpr int ReplaceRetryMs = 100;

    explicit TfrmUpdate(const UpdaterSetup &setup, QWidget *parent = nullptr);
    ~TfrmUpdate() override;

    [[nodiscard]] PassState passState() const { return m_state; }
    [[nodiscard]] bool isPassRunning() const;

    // The version of the installed main program, "0" when it has none.
    [[nodiscard]] QString GetBuildInfo() const;

signals:
    // The updater is done: the window was closed and no pass is running.
    void finished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The pass, one handler for each step; the timer and the request lead to the one of the
    // state they were started in.
    void onTimer();
    void onRequestFinished();
    void runPass();
    void requestVersion();
    void versionArrived(const HttpReply &reply);
    void sizeArrived(const HttpReply &reply);
    void programArrived(const HttpReply &reply);
    void signatureArrived(const HttpReply &reply);
    void tryReplacing();

    void request(PassState state, HttpRequest::Method method, const QUrl &url, qint64 maxSize);
    void dropRequest();
    // The pass ends without a download: the window shows `title` and `message`, says the
    // message in a box and closes itself, which offers to start the main program.
    void closingEnding(const QString &title, const QString &message, Prompt::Icon icon);
    void sayEnding(const QString &message, Prompt::Icon icon);
    void upToDateEnding();
    // The site gave no version (unreachable, an error, no version in the answer).
    void installedCopyEnding();
    void cannotConnectEnding();
    void endPass(const QString &status);
    // The window was closed during the pass: it ends where it stands, nothing is replaced.
    void stopPass();
    void closeQuery();
    [[nodiscard]] QString fileAddress() const;
    void showProgress(qint64 received, qint64 total);
    void setStatus(const QString &text);
    void setCaptions(const QString &title, const QString &message);
    void _CancelClick();

    UpdaterSetup m_setup;
    HttpOptions m_options;
    PassState m_state = PassState::Waiting;
    bool m_offerProgram = true; // the close offers to run the main program
    QPointer<HttpRequest> m_request;
    QString m_serverVersion;
    QString m_installedVersion;
    QByteArray m_program;
    std::unique_ptr<QTemporaryFile> m_staged;
    QDeadlineTimer m_replaceDeadline;

    QLabel *_Title = nullptr;
    QTableWidget *_StringGrid = nullptr;
    QLabel *_MsgCaption = nullptr;
    QProgressBar *_ProgressBar = nullptr;
    QPushButton *_Cancel = nullptr;
    QTimer *m_timer = nullptr;
};
