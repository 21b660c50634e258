/*
 * Builds a store through TADOMain inside a temporary directory and seeds it with groups and source
 * rows through prepared inserts. Any SQL error while seeding or reading through the fixture ends
 * the program. column returns a statement's first column as text, and StoredOption reads one
 * _Parameter row by its own statement.
 */
#include "storefixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

[[noreturn]] void seedFailed(const QSqlQuery &query)
{
    qFatal("store fixture: %s", qPrintable(query.lastError().text()));
}

} // namespace

StoreFixture::StoreFixture(const QString &connectionName) : m_module(connectionName)
{
    // m_dir is declared before m_module, so the folder already exists when programFolder() is
    // called here. A non-empty error text means creation failed.
    if (const QString error = m_module.DataModuleCreate(programFolder()); !error.isEmpty())
        qFatal("store fixture: %s", qPrintable(error));
}

qint64 StoreFixture::addGroup(const QString &name, int tag)
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("insert into TB_Groups(GroupName,Tag) values (?,?)"));
    query.addBindValue(name);
    query.addBindValue(tag);
    if (!query.exec())
        seedFailed(query);
    return query.lastInsertId().toLongLong();
}

qint64 StoreFixture::addRow(const Row &row)
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral(
        "insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice,IsDownload,"
        "bcheck,remark) values (?,?,?,?,?,?,?,?,?,?)"));
    // An empty url is replaced by the item address built from numIid.
    const QString url = row.url.isEmpty()
                            ? QStringLiteral("http://item.taobao.com/item.htm?id=") + row.numIid
                            : row.url;
    // Values bind in the column order of the insert, with the two booleans as 0 or 1.
    for (const QVariant &value :
         QVariantList{row.tag, row.group, row.numIid, url, row.title, row.saleNum, row.salePrice,
                      int(row.downloaded), int(row.checked), row.remark})
        query.addBindValue(value);
    if (!query.exec())
        seedFailed(query);
    return query.lastInsertId().toLongLong();
}

void StoreFixture::exec(const QString &statement) const
{
    QSqlQuery query(db());
    if (!query.exec(statement))
        seedFailed(query);
}

QStringList StoreFixture::column(const QString &statement) const
{
    QSqlQuery query(db());
    if (!query.exec(statement))
        seedFailed(query);
    QStringList values;
    // Each row adds its first column converted to text.
    while (query.next())
        values.append(query.value(0).toString());
    return values;
}

std::optional<QString> StoredOption(QSqlDatabase db, int key)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select ParaValue from _Parameter where NM=?"));
    query.addBindValue(key);
    // A failed statement and a missing row both give nothing, unlike seeding, which is fatal. When
    // several rows match, the first row returned is used.
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toString();
}
