#pragma once

#include "support/savefile.h" // RenameOver, the replacing rename

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QTemporaryFile>

#include <functional>
#include <memory>

// The steps of an online update that need no window.

// True when `serverVersion` names a later version than `installedVersion`. Both are compared
// as four numbers (missing numbers count as 0, blanks and line breaks around the text are
// ignored); a server answer that is no version at all (empty, an error page) is never newer.
bool IsNewerVersion(const QString &installedVersion, const QString &serverVersion);

// True when `text` names a version as IsNewerVersion reads it.
bool IsVersionText(const QString &text);

// True when both texts name the same version, compared as IsNewerVersion does; a text that is
// no version is the same as none.
bool IsSameVersion(const QString &version, const QString &otherVersion);

// The size as the grid shows it: "(120.56KB)" below 1 MiB, "(1.00MB)" from there on.
QString UpdateSizeText(qint64 bytes);

// Checks the detached Ed25519 `signature` (64 raw bytes, or their base64 text) of `data`
// against `publicKeyBase64`. Returns an error text, empty when the signature is good.
QString VerifyBuildSignature(const QByteArray &data, const QByteArray &signature,
                             const QString &publicKeyBase64);

// True when `bytes` begin as a program file of this platform does (ELF; "MZ" on Windows).
bool IsPlatformProgram(const QByteArray &bytes);

// A signed build may still be an old one offered again, or no program for this system: the
// downloaded `file` must be a program of this platform whose own version record names
// exactly `offeredVersion`, and that version must be newer than `installedVersion`. Returns an
// error text, empty when the build may go in.
QString CheckDownloadedBuild(const QString &file, const QString &offeredVersion,
                             const QString &installedVersion);

// The installed program's permissions (owner read and write when there is none), and runnable
// by whoever may read it.
QFileDevice::Permissions ProgramPermissions(QFileDevice::Permissions installed);

// Writes `program` to a new file beside `target` that this call creates itself (never an
// existing name, never through a link), on the disk before it returns, with `permissions`.
// The file is removed when the returned object goes, unless ReplaceProgramFile put it in
// place. Returns nullptr and sets `error` on failure.
std::unique_ptr<QTemporaryFile> StageProgramFile(const QString &target, const QByteArray &program,
                                                 QFileDevice::Permissions permissions,
                                                 QString *error);

// Puts `from` in place of `to` in one step, replacing `to`; false when it failed.
using RenameFunction = std::function<bool(const QString &from, const QString &to)>;

// Puts the `staged` file in place of `target` with one replacing rename, retrying for up to
// `waitMs` while the target is held (the main program ends right after it starts us) unless
// `stopRequested` says to give up. On any failure the installed target stays as it was and
// the staged file goes with its object. Returns an error text, empty on success.
QString ReplaceProgramFile(QTemporaryFile &staged, const QString &target, int waitMs,
                           const RenameFunction &rename = {},
                           const std::function<bool()> &stopRequested = {});
