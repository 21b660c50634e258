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
[[nodiscard]] bool IsNewerVersion(const QString &installedVersion, const QString &serverVersion);

// True when `text` names a version as IsNewerVersion reads it.
[[nodiscard]] bool IsVersionText(const QString &text);

// True when both texts name the same version, compared as IsNewerVersion does; a text that is
// no version is the same as none.
[[nodiscard]] bool IsSameVersion(const QString &version, const QString &otherVersion);

// The size as the grid shows it: "(120.56KB)" below 1 MiB, "(1.00MB)" from there on.
[[nodiscard]] QString UpdateSizeText(qint64 bytes);

// Checks the detached Ed25519 `signature` (64 raw bytes, or their base64 text) of `data`
// against `publicKeyBase64`. Returns an error text, empty when the signature is good.
[[nodiscard]] QString VerifyBuildSignature(const QByteArray &data, const QByteArray &signature,
                                           const QString &publicKeyBase64);

// True when `bytes` begin as a program file of this platform does (ELF; "MZ" on Windows).
[[nodiscard]] bool IsPlatformProgram(const QByteArray &bytes);

// A signed build may still be an old one offered again, or no program for this system: the
// downloaded `file` must be a program of this platform whose own version record names
// exactly `offeredVersion`, and that version must be newer than `installedVersion`. Returns an
// error text, empty when the build may go in.
[[nodiscard]] QString CheckDownloadedBuild(const QString &file, const QString &offeredVersion,
                                           const QString &installedVersion);

// The installed program's permissions (owner read and write when there is none), and runnable
// by whoever may read it.
[[nodiscard]] QFileDevice::Permissions ProgramPermissions(QFileDevice::Permissions installed);

// Writes `program` to a new file beside `target` that this call creates itself (never an
// existing name, never through a link), on the disk before it returns, with `permissions`.
// The file is removed when the returned object goes, unless ReplaceProgramFile put it in
// place. Returns nullptr and sets `error` on failure.
[[nodiscard]] std::unique_ptr<QTemporaryFile> StageProgramFile(const QString &target,
                                                               const QByteArray &program,
                                                               QFileDevice::Permissions permissions,
                                                               QString *error);

// Puts `from` in place of `to` in one step, replacing `to`; false when it failed.
using RenameFunction = std::function<bool(const QString &from, const QString &to)>;

// One attempt to put the `staged` file in place of `target` with one replacing rename. On
// success the file stays under its new name and the folder's entry is on the disk; on failure
// (the main program still holds its file) nothing changed and the staged file goes with its
// object. The caller tries again on a timer while the main program ends.
[[nodiscard]] bool PutProgramInPlace(QTemporaryFile &staged, const QString &target,
                                     const RenameFunction &rename = {});
