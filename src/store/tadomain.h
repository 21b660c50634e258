#pragma once

#include <QSqlDatabase>
#include <QString>

// How long a statement waits for a store that another program holds locked.
inline constexpr int StoreBusyTimeoutMs = 5000;

// The data module: owns the one connection to the local store for the whole run. Every
// window runs its statements on QSqlQuery objects of its own bound to ADOConn().
class TADOMain final
{
public:
    explicit TADOMain(const QString &connectionName = QStringLiteral("ADOConn"));
    ~TADOMain();
    TADOMain(const TADOMain &) = delete;
    TADOMain &operator=(const TADOMain &) = delete;

    // Opens the store of `programFolder` (created with its folder, tables and option rows when
    // missing) and brings an older layout up to date. Returns the error text, empty on success.
    [[nodiscard]] QString DataModuleCreate(const QString &programFolder);

    QSqlDatabase ADOConn() const;
    QString databasePath() const { return m_databasePath; }

    // programFolder + "TBData/TBDataORV.db".
    static QString DatabasePath(const QString &programFolder);

private:
    QString m_connectionName;
    QString m_databasePath;
};
