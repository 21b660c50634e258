#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QString>

// Replaces `fileName` with `bytes` whole: they go to a temporary file beside it, written
// through and checked before it is renamed over the old one. On any failure the old file stays
// byte for byte and the system's error text is returned; empty on success. `permissions`, when
// given, are set on the new file before a byte is written.
[[nodiscard]] QString SaveFileWhole(const QString &fileName, const QByteArray &bytes,
                                    QFileDevice::Permissions permissions = {});

// Opens `file` as a new, empty file beside `target`, named `target` + "." + six random
// letters or digits, for unbuffered writing. It is created as any new file is (on POSIX
// 0666 less the user's umask, as the package gets), not readable by its owner only as a
// temporary file would be. False when no such file could be made.
[[nodiscard]] bool OpenNewFileBeside(const QString &target, QFile &file);

// Writes all of `bytes` to an open file. A write the system cut short is followed by another,
// so that the system's own error (a full disk) reaches errorString(), not "Unknown error".
[[nodiscard]] bool WriteAllBytes(QFileDevice &file, const QByteArray &bytes);

// Gives `from` the name `to`, replacing a file of that name in one step (rename(2), or
// MoveFileEx with MOVEFILE_REPLACE_EXISTING on Windows): at every instant either the old or
// the new file stands under `to`. Returns whether it did.
[[nodiscard]] bool RenameOver(const QString &from, const QString &to);

// Makes the bytes written to an open file survive a crash or a power cut (fsync, or _commit on
// Windows). Returns whether it did.
[[nodiscard]] bool SyncFileToDisk(QFileDevice &file);

// Makes a file made, renamed or removed in `folder` survive a power cut; a folder's entries are
// written through at once where there is no way to ask for it.
void SyncFolder(const QString &folder);

// Writes what the system still holds in memory for the filesystem of `path` to the disk, so
// that files renamed there without a sync of their own survive a power cut.
void SyncFileSystemOf(const QString &path);
