#pragma once

#include "store/storeresult.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The store side of the group and row commands of the source list. Each returns an error
// text (empty on success), or what it read with the error text beside it.

struct GroupEntry
{
    qint64 uniqid = 0;
    QString name; // as stored
};

// The groups in the store's order: every partition for the selector, partition 0 for moves.
[[nodiscard]] StoreResult<QList<GroupEntry>> ListGroups(QSqlDatabase db, bool partitionZeroOnly);

// True when a group of partition 0 other than `renamedFrom` (its exact stored name) has this
// name, compared trimmed and without regard to letter case, as the stored group choice is
// matched.
[[nodiscard]] StoreResult<bool> GroupExists(QSqlDatabase db, const QString &name,
                                            const QString &renamedFrom = {});

[[nodiscard]] QString InsertGroup(QSqlDatabase db, const QString &name);
[[nodiscard]] QString RenameGroup(QSqlDatabase db, const QString &oldName, const QString &newName);
// Deletes the groups whose whole stored name is one of `names` and, first, their rows.
[[nodiscard]] QString DeleteGroups(QSqlDatabase db, const QStringList &names);

[[nodiscard]] QString MoveRowsToGroup(QSqlDatabase db, const QList<qint64> &keys, qint64 group);
[[nodiscard]] QString DeleteRows(QSqlDatabase db, const QList<qint64> &keys);

// Stores the check marks: `checked` rows get bcheck 1, `unchecked` rows 0.
[[nodiscard]] QString SaveCheckMarks(QSqlDatabase db, const QList<qint64> &checked,
                                     const QList<qint64> &unchecked);
