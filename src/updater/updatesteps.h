#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The steps of an online update that need no window.

// True when `serverVersion` names a later version than `installedVersion`. Both are compared
// as four numbers (missing numbers count as 0, blanks and line breaks around the text are
// ignored); a server answer that is no version at all (empty, an error page) is never newer.
bool IsNewerVersion(const QString &installedVersion, const QString &serverVersion);

// The size as the grid shows it: "(120.56KB)" below 1 MiB, "(1.00MB)" from there on.
QString UpdateSizeText(qint64 bytes);

// Checks the detached Ed25519 `signature` (64 raw bytes, or their base64 text) of `data`
// against `publicKeyBase64`. Returns an error text, empty when the signature is good.
QString VerifyBuildSignature(const QByteArray &data, const QByteArray &signature,
                             const QString &publicKeyBase64);

// Renames a file; false when it failed.
using RenameFunction = std::function<bool(const QString &from, const QString &to)>;

// Puts `newFile` in place of `target`: waits up to `waitMs` for the target to be moved aside
// (the running main program may still hold it), renames the new file to the target name and
// removes the old one. On any failure the installed target stays as it was. Returns an error
// text, empty on success.
QString ReplaceProgramFile(const QString &newFile, const QString &target, int waitMs,
                           const RenameFunction &rename = {});
