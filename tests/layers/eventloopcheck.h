#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A place that may run a nested event loop: `file` (relative to the source root) and, when
// `receiver` is set, only the exec() of that object there; when it is empty, any exec() in
// the file. QEventLoop and processEvents are allowed nowhere.
struct EventLoopAllowance
{
    QString file;
    QString receiver;
};

// Every place in the sources under `sourceRoot` that runs an event loop inside another: a
// QEventLoop, processEvents, an exec() on anything but an SQL query (a dialog's, a menu's,
// the application's), or one of the static dialog functions of Qt (QMessageBox::warning,
// QFileDialog::getSaveFileName, ...), unless `allowed` names it. One line per place,
// "file:line: what", in the order of the files' names; empty when there is none.
QStringList CheckEventLoops(const QString &sourceRoot, const QList<EventLoopAllowance> &allowed);

// `text` with its comments and the contents of its string and character literals blanked
// out; the line breaks stay, so line numbers still count.
QString CodeOnly(const QString &text);
