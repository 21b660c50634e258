#include "groupcommands.h"

#include "support/textroutines.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

QString keyList(const QList<qint64> &keys)
{
    QStringList texts;
    texts.reserve(keys.size());
    for (const qint64 key : keys)
        texts.append(QString::number(key));
    return texts.join(QLatin1Char(','));
}

// Runs `text` with `values` bound in order.
QString execute(QSqlDatabase db, const QString &text, const QVariantList &values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(text))
        return query.lastError().text();
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return query.lastError().text();
    return {};
}

// " and GroupName in (?,?...)" for `names`, and the names to bind.
QString nameCondition(const QStringList &names, QVariantList &values)
{
    QStringList marks;
    for (const QString &name : names) {
        marks << QStringLiteral("?");
        values << name;
    }
    return QStringLiteral(" and GroupName in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

} // namespace

StoreResult<QList<GroupEntry>> ListGroups(QSqlDatabase db, bool partitionZeroOnly)
{
    StoreResult<QList<GroupEntry>> groups;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(partitionZeroOnly ? QStringLiteral("select * from TB_Groups where Tag=0")
                                      : QStringLiteral("select * from TB_Groups"))) {
        groups.errorText = query.lastError().text();
        return groups;
    }
    while (query.next())
        groups.value.append({query.value(QStringLiteral("Uniqid")).toLongLong(),
                             query.value(QStringLiteral("GroupName")).toString()});
    return groups;
}

StoreResult<bool> GroupExists(QSqlDatabase db, const QString &name, const QString &renamedFrom)
{
    // Compared here rather than in SQL, whose NOCASE folds ASCII letters only.
    const StoreResult<QList<GroupEntry>> groups = ListGroups(db, true);
    if (!groups.ok())
        return {false, groups.errorText};
    const QString wanted = TrimBlanks(name);
    return {std::any_of(groups.value.cbegin(), groups.value.cend(),
                        [&](const GroupEntry &group) {
                            return group.name != renamedFrom &&
                                   TrimBlanks(group.name).compare(wanted, Qt::CaseInsensitive) == 0;
                        }),
            {}};
}

QString InsertGroup(QSqlDatabase db, const QString &name)
{
    return execute(db, QStringLiteral("Insert Into TB_Groups(GroupName,Tag)\r\nSelect ?\r\n,0"),
                   {name});
}

QString RenameGroup(QSqlDatabase db, const QString &oldName, const QString &newName)
{
    return execute(db, QStringLiteral("Update Tb_Groups Set Groupname=? where Groupname=?"),
                   {newName, oldName});
}

QString DeleteGroups(QSqlDatabase db, const QStringList &names)
{
    if (names.isEmpty())
        return {};
    QVariantList values;
    const QString condition = nameCondition(names, values);
    // The rows first, so no row is ever left without its group.
    if (QString error = execute(db,
                                QStringLiteral("delete from tb_url\r\nwhere uGroup in (select "
                                               "Uniqid from TB_Groups where 1=1\r\nand Tag=0\r\n") +
                                    condition + QStringLiteral(")"),
                                values);
        !error.isEmpty())
        return error;
    return execute(
        db, QStringLiteral("Delete From TB_Groups Where 1=1\r\nand Tag=0\r\n") + condition, values);
}

QString MoveRowsToGroup(QSqlDatabase db, const QList<qint64> &keys, qint64 group)
{
    if (keys.isEmpty())
        return {};
    return execute(db, QStringLiteral("Update TB_URL Set uGroup=%1\r\nwhere Uniqid in (%2)")
                           .arg(group)
                           .arg(keyList(keys)));
}

QString DeleteRows(QSqlDatabase db, const QList<qint64> &keys)
{
    if (keys.isEmpty())
        return {};
    return execute(db,
                   QStringLiteral("Delete From TB_URL where Uniqid in (%1)").arg(keyList(keys)));
}

QString SaveCheckMarks(QSqlDatabase db, const QList<qint64> &checked,
                       const QList<qint64> &unchecked)
{
    // The leading 0 keeps a list valid when it is empty; no row has the key 0.
    const auto withZero = [](const QList<qint64> &keys) {
        return keys.isEmpty() ? QStringLiteral("0") : QStringLiteral("0,") + keyList(keys);
    };
    if (QString error =
            execute(db, QStringLiteral("update tb_url set bcheck=1 where uniqid in (%1)")
                            .arg(withZero(checked)));
        !error.isEmpty())
        return error;
    return execute(
        db,
        QStringLiteral("update tb_url set bcheck=0 where uniqid in (%1)").arg(withZero(unchecked)));
}
