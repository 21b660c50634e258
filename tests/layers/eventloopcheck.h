#pragma once

#include <QString>
#include <QStringList>

// Every place in the sources under `sourceRoot` that runs an event loop inside another: a
// QEventLoop, processEvents, an exec() on anything but an SQL query (a dialog's, a menu's,
// the application's), or one of the static dialog functions of Qt (QMessageBox::warning,
// QFileDialog::getSaveFileName, ...). `allowedFiles` (relative to the source root) may run
// them, all but QEventLoop and processEvents. One line per place, "file:line: what", in the
// order of the files' names; empty when there is none.
QStringList CheckEventLoops(const QString &sourceRoot, const QStringList &allowedFiles);

// `text` with its comments and the contents of its string and character literals blanked
// out; the line breaks stay, so line numbers still count.
QString CodeOnly(const QString &text);
