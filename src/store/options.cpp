#include "options.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

StoreResult<QString> ReadOption(QSqlDatabase db, int key)
{
    StoreResult<QString> result;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select * from _parameter where NM=?"));
    query.addBindValue(key);
    if (!query.exec()) {
        result.errorText = query.lastError().text();
        return result;
    }
    if (query.next())
        result.value = query.value(QStringLiteral("ParaValue")).toString();
    return result;
}

QString WriteOption(QSqlDatabase db, int key, const QString &value)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("Update _parameter set ParaValue=? where NM=?"));
    query.addBindValue(value);
    query.addBindValue(key);
    if (!query.exec())
        return query.lastError().text();
    return {};
}

QString CreateOptionIfMissing(QSqlDatabase db, int key, const QString &value,
                              const QString &description)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("Select NM,ParaValue From _Parameter where NM=?"));
    query.addBindValue(key);
    if (!query.exec())
        return query.lastError().text();
    if (query.next()) {
        query.finish();
        return {};
    }
    if (description.isEmpty()) {
        query.prepare(QStringLiteral("insert into _Parameter(NM,ParaValue)\r\nselect ?,?"));
    } else {
        query.prepare(
            QStringLiteral("Insert Into _Parameter(NM,ParaValue,ParaDesc)\r\nSelect ?,?,?"));
    }
    query.addBindValue(key);
    query.addBindValue(value);
    if (!description.isEmpty())
        query.addBindValue(description);
    if (!query.exec())
        return query.lastError().text();
    return {};
}
