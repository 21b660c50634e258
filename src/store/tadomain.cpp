#include "tadomain.h"

#include "schema.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

TADOMain::TADOMain(const QString &connectionName) : m_connectionName(connectionName) {}

TADOMain::~TADOMain()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString TADOMain::DatabasePath(const QString &programFolder)
{
    return programFolder + QStringLiteral("TBData/TBDataORV.db");
}

QSqlDatabase TADOMain::ADOConn() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QString TADOMain::DataModuleCreate(const QString &programFolder)
{
    m_databasePath = DatabasePath(programFolder);
    if (!QFileInfo::exists(m_databasePath) &&
        !QDir().mkpath(QFileInfo(m_databasePath).absolutePath()))
        return QStringLiteral("无法创建数据文件夹: ") +
               QDir::toNativeSeparators(QFileInfo(m_databasePath).absolutePath());

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_databasePath);
    // Another program holding the file for a moment (a backup, a second copy of this one)
    // makes a statement wait for it rather than fail at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(StoreBusyTimeoutMs));
    if (!db.open())
        return db.lastError().text();

    if (QString error = PrepareConnection(db); !error.isEmpty())
        return error;
    const StoreResult<bool> lacksTables = LacksStoreTables(db);
    if (!lacksTables.ok())
        return lacksTables.errorText;
    if (lacksTables.value) {
        if (QString error = CreateStoreTables(db); !error.isEmpty())
            return error;
    }
    return UpgradeStoreLayout(db);
}
