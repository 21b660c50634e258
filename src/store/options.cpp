#include "options.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QString ReadOption(QSqlQuery &query, int key)
{
    query.prepare(QStringLiteral("select * from _parameter where NM=?"));
    query.addBindValue(key);
    if (!query.exec() || !query.next())
        return {};
    const QString value = query.value(QStringLiteral("ParaValue")).toString();
    query.finish();
    return value;
}

bool WriteOption(QSqlQuery &query, int key, const QString &value)
{
    query.prepare(QStringLiteral("Update _parameter set ParaValue=? where NM=?"));
    query.addBindValue(value);
    query.addBindValue(key);
    return query.exec();
}

QString CreateOptionIfMissing(QSqlQuery &query, int key, const QString &value,
                              const QString &description)
{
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
