#pragma once

#include <QWebEnginePage>

// A browser page whose scripts' dialogs are answered at once without a window: an alert is
// dropped, a confirm is taken as yes, a prompt as cancelled. A page that raises dialogs in a
// loop therefore cannot hold the program in a modal box; past `ScriptDialogLimit` dialogs it
// reports the flood once, so its owner can stop it.
class QuietScriptPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit QuietScriptPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    static constexpr int ScriptDialogLimit = 100;

    // The dialogs answered since the count was last reset.
    [[nodiscard]] int scriptDialogCount() const { return m_dialogs; }
    void resetScriptDialogCount() { m_dialogs = 0; }

signals:
    void scriptDialogFlood();

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;

private:
    void countDialog();

    int m_dialogs = 0;
};
