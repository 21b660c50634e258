#pragma once

// Bringing up the main window for a download run against the harness's servers, choosing the
// run's options as a seller would, and answering the window's questions unattended. For the
// run's end-to-end tests, the run driver, the benchmark and the soak.

#include "guibase/prompt.h"
#include "messageprompt.h"
#include "relayharness.h"
#include "shell/tfrmfromdownload.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTestEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

// The setup of a main window over the store `db` of `programFolder` whose maker's site is
// `hostAndPort` and whose relay account is `account`.
inline MainWindowSetup RunWindowSetup(const QSqlDatabase &db, const QString &programFolder,
                                      const QString &hostAndPort, const RelayAccount &account = {})
{
    MainWindowSetup setup;
    setup.db = db;
    setup.programFolder = programFolder;
    setup.version = QStringLiteral("2.10.0.3");
    setup.settings.MakerSite = hostAndPort;
    setup.settings.TipsBaseURL = QStringLiteral("http://") + hostAndPort + QStringLiteral("/tips/");
    setup.settings.AppKey = account.appKey;
    setup.settings.AppSecret = account.appSecret;
    setup.settings.AccountCode = account.accountCode;
    return setup;
}

// Start-up delays that keep a test from waiting on them: the list, the quota and the tips
// come at once after the window shows.
inline void ShortenStartUp(MainWindowSetup &setup)
{
    setup.loginDelayMs = 10;
    setup.tipsDelayMs = 10;
    setup.tipsWaitMs = 0;
}

// The control `name` of `window`; a control that is missing ends the program.
template <typename T> T *RunControl(const QWidget &window, const QString &name)
{
    T *control = window.findChild<T *>(name);
    if (!control)
        qFatal("no control %s", qPrintable(name));
    return control;
}

// The run's options as the bar shows them: the package's path, its format, the description's
// pictures kept locally or not; no page price, the links cleared.
inline void ChooseRunOptions(const QWidget &window, const QString &package, bool version56,
                             bool descLocal)
{
    RunControl<QLineEdit>(window, QStringLiteral("_SaveFile"))
        ->setText(QDir::toNativeSeparators(package));
    RunControl<QRadioButton>(window, version56 ? QStringLiteral("_Version56")
                                               : QStringLiteral("_Version55"))
        ->setChecked(true);
    RunControl<QCheckBox>(window, QStringLiteral("_chkDescLocal"))->setChecked(descLocal);
    RunControl<QCheckBox>(window, QStringLiteral("_PagePrice"))->setChecked(false);
    RunControl<QCheckBox>(window, QStringLiteral("_chkClearLink"))->setChecked(true);
}

// Presses `button` of the file-exists dialog whenever it shows (an empty name closes it), or
// only the first time.
class FileExistsAnswerer final : public QObject
{
public:
    explicit FileExistsAnswerer(const QString &button, bool once = false, QObject *parent = nullptr)
        : QObject(parent)
    {
        connect(&m_poll, &QTimer::timeout, this, [this, button, once] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->objectName() != QStringLiteral("frmMsgBox") || !top->isVisible())
                    continue;
                auto *pressed = button.isEmpty() ? nullptr : top->findChild<QPushButton *>(button);
                if (pressed)
                    pressed->click();
                else
                    static_cast<QDialog *>(top)->reject();
                if (once)
                    deleteLater();
                return;
            }
        });
        m_poll.start(10);
    }

private:
    QTimer m_poll;
};

// Presses a button of the file-exists dialog the first time it shows.
inline void AnswerFileExists(const QString &button)
{
    new FileExistsAnswerer(button, true);
}

// Answers the window's questions as a seller who keeps going: yes to starting and to
// appending, no to opening the folder. Each answer is told to the callbacks that are set;
// a question none of them expects is noted and answered `otherwise`.
class SellerPrompt final : public MessagePrompt
{
public:
    std::function<void()> onStarted;
    std::function<void()> onFinished;
    // A run that failed: "下载失败." and why.
    std::function<void(const QString &text)> onFailure;
    std::function<void(const QString &caption, const QString &text)> onUnexpected;
    QStringList unexpected;
    Answer otherwise = Answer::No;

    Answer message(QWidget *, const QString &caption, const QString &text, Icon, Buttons) override
    {
        if (text.startsWith(QStringLiteral("是否开始下载勾选的宝贝?"))) {
            if (onStarted)
                onStarted();
            return Answer::Yes;
        }
        if (text.startsWith(QStringLiteral("再次确认,是否追加到文件：")))
            return Answer::Yes;
        // The run's summary comes first.
        if (text.contains(QStringLiteral("完成下载并生成淘宝助理数据包."))) {
            if (onFinished)
                onFinished();
            return Answer::No;
        }
        if (onFailure && caption == QStringLiteral("提示") &&
            text.startsWith(QStringLiteral("下载失败."))) {
            onFailure(text);
            return Answer::Ok;
        }
        unexpected.append(caption + QStringLiteral(": ") + text);
        if (onUnexpected)
            onUnexpected(caption, text);
        return otherwise;
    }
};

// Milliseconds since the program started, for the benchmark's and the soak's figures.
inline double ScenarioNowMs()
{
    static const auto epoch = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - epoch)
        .count();
}

// Lets the event loop run until `done` holds, looking every 10 ms; false after `timeoutMs`.
// The thread stays in its event loop all the while, so what a benchmark measures on it is not
// held up by sleeps.
[[nodiscard]] inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QTestEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.exitLoop();
    });
    poll.start(10);
    loop.enterLoopMSecs(timeoutMs);
    return done();
}
