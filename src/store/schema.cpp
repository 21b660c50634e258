#include "schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Runs one statement; returns its error text, empty on success.
QString execute(QSqlDatabase db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        return query.lastError().text();
    return {};
}

QString executeAll(QSqlDatabase db, std::initializer_list<const char16_t *> statements)
{
    for (const char16_t *statement : statements) {
        if (QString error = execute(db, QString::fromUtf16(statement)); !error.isEmpty())
            return error;
    }
    return {};
}

// Adds `column` to TB_URL when INFORMATION_SCHEMA has no row for it.
QString addColumnWhenMissing(QSqlDatabase db, const QString &column, const QString &definition)
{
    QSqlQuery lookUp(db);
    lookUp.prepare(QStringLiteral("select * from INFORMATION_SCHEMA.COLUMNS where "
                                  "Table_name='TB_URL' and Column_Name=?"));
    lookUp.addBindValue(column);
    if (!lookUp.exec())
        return lookUp.lastError().text();
    if (lookUp.next())
        return {};
    lookUp.finish();
    return execute(db, QStringLiteral("alter Table TB_URL\r\nadd ") + definition);
}

QString createTablesAndOptions(QSqlDatabase db)
{
    return executeAll(db, {
                              u"create table if not exists TB_Groups (\r\n"
                              u"Uniqid integer primary key autoincrement,\r\n"
                              u"GroupName nvarchar(255) not null default '',\r\n"
                              u"Tag int not null default 0)",
                              u"create table if not exists TB_URL (\r\n"
                              u"Uniqid integer primary key autoincrement,\r\n"
                              u"tag int not null default 0,\r\n"
                              u"uGroup int not null default 0,\r\n"
                              u"num_iid nvarchar(50) not null default '',\r\n"
                              u"detail_url nvarchar(1000) not null default '',\r\n"
                              u"title nvarchar(1000) default '',\r\n"
                              u"SaleNum int not null default 0,\r\n"
                              u"SalePrice money not null default 0,\r\n"
                              u"IsDownload bit not null default 0,\r\n"
                              u"bcheck bit not null default 1,\r\n"
                              u"remark nvarchar(255) default '')",
                              u"create table if not exists _Parameter (\r\n"
                              u"NM int not null primary key,\r\n"
                              u"ParaValue nvarchar(4000) default '',\r\n"
                              u"ParaDesc nvarchar(255) default '')",
                              u"insert or ignore into _Parameter(NM,ParaValue,ParaDesc)\r\n"
                              u"select 4,'','下载源列表-选中的分组'\r\n"
                              u"union all select 10,'','添加淘宝店铺地址'\r\n"
                              u"union all select 11,'','添加淘宝店铺地址-关键字'\r\n"
                              u"union all select 500,'','数据包保存位置'",
                          });
}

} // namespace

QString PrepareConnection(QSqlDatabase db)
{
    return executeAll(
        db, {
                // Every statement commits on its own; WAL keeps that fast and crash-safe.
                u"PRAGMA journal_mode=WAL",
                u"PRAGMA synchronous=NORMAL",
                u"ATTACH ':memory:' AS INFORMATION_SCHEMA",
                u"CREATE VIEW INFORMATION_SCHEMA.COLUMNS AS\r\n"
                u"SELECT t.schema AS TABLE_SCHEMA, t.name COLLATE NOCASE AS TABLE_NAME,\r\n"
                u"c.name COLLATE NOCASE AS COLUMN_NAME, c.cid + 1 AS ORDINAL_POSITION,\r\n"
                u"c.type AS DATA_TYPE, c.dflt_value AS COLUMN_DEFAULT\r\n"
                u"FROM pragma_table_list AS t JOIN pragma_table_info(t.name, t.schema) AS c\r\n"
                u"WHERE t.schema = 'main' AND t.type = 'table'",
            });
}

StoreResult<bool> LacksStoreTables(QSqlDatabase db)
{
    StoreResult<bool> result;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select count(*) from sqlite_master where type='table' and "
                                   "lower(name) in ('tb_groups','tb_url','_parameter')")) ||
        !query.next()) {
        result.errorText = query.lastError().text();
        return result;
    }
    result.value = query.value(0).toInt() < 3;
    return result;
}

QString CreateStoreTables(QSqlDatabase db)
{
    // All or nothing, so a first start cut short leaves no file with some of the tables; a file
    // an older build left that way gets the missing ones, keeping what it holds.
    if (!db.transaction())
        return db.lastError().text();
    const QString error = createTablesAndOptions(db);
    if (!error.isEmpty()) {
        db.rollback();
        return error;
    }
    if (!db.commit()) {
        const QString commitError = db.lastError().text();
        db.rollback();
        return commitError;
    }
    return {};
}

QString UpgradeStoreLayout(QSqlDatabase db)
{
    if (QString error = addColumnWhenMissing(db, QStringLiteral("SaleNum"),
                                             QStringLiteral("SaleNum int not null default 0"));
        !error.isEmpty())
        return error;
    if (QString error = addColumnWhenMissing(db, QStringLiteral("SalePrice"),
                                             QStringLiteral("SalePrice money not null default 0"));
        !error.isEmpty())
        return error;
    if (QString error =
            execute(db, QStringLiteral("create index if not exists IX_TB_URL_num_iid_tag "
                                       "on TB_URL(num_iid, tag)"));
        !error.isEmpty())
        return error;
    // The price and title rules of the groups that have some. A table of its own, so that
    // builds that know nothing of it open the file as before.
    return execute(db, QStringLiteral("create table if not exists TB_GroupRules (\r\n"
                                      "uGroup int not null primary key,\r\n"
                                      "PriceFactor real not null default 1,\r\n"
                                      "PriceAdded money not null default 0,\r\n"
                                      "PriceRounding int not null default 0,\r\n"
                                      "TitleReplace nvarchar(4000) not null default '',\r\n"
                                      "MaxTitleBytes int not null default 0)"));
}
