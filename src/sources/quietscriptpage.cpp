/*
 * Answers a page's script dialogs without showing any and counts each one. Console messages are
 * dropped.
 */
#include "quietscriptpage.h"

QuietScriptPage::QuietScriptPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{}

void QuietScriptPage::countDialog()
{
    // Equality rather than greater-than makes the 101st dialog emit once; later ones stay silent
    // until the count is reset.
    if (++m_dialogs == ScriptDialogLimit + 1)
        emit scriptDialogFlood();
}

void QuietScriptPage::javaScriptAlert(const QUrl &, const QString &)
{
    countDialog();
}

bool QuietScriptPage::javaScriptConfirm(const QUrl &, const QString &)
{
    countDialog();
    return true;
}

bool QuietScriptPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    countDialog();
    return false;
}

void QuietScriptPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                               const QString &)
{}
