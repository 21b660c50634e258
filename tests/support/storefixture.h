#pragma once

#include "store/tadomain.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// A store of its own in a temporary program folder, for a test to seed with groups and rows.
// A seed statement that fails ends the test program: nothing after it would mean anything.
class StoreFixture
{
public:
    // A source row as another program may have written it.
    struct Row
    {
        qint64 group = 0;
        QString numIid{};
        QString url{}; // "http://item.taobao.com/item.htm?id=" + numIid when empty
        QString title{};
        int saleNum = 0;
        double salePrice = 0;
        bool downloaded = false;
        bool checked = true;
        QString remark{};
        int tag = 0;
    };

    explicit StoreFixture(const QString &connectionName);

    // The program folder, without and with its trailing separator, and a file in it.
    QString path() const { return m_dir.path(); }
    QString programFolder() const { return m_dir.path() + QLatin1Char('/'); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QSqlDatabase db() const { return m_module.ADOConn(); }

    // Adds a group; returns its key.
    qint64 addGroup(const QString &name, int tag = 0);
    // Adds a source row; returns its key.
    qint64 addRow(const Row &row);

    // Runs a statement of the test's own.
    void exec(const QString &statement) const;
    // The first column of every row `statement` selects, as text.
    QStringList column(const QString &statement) const;

private:
    QTemporaryDir m_dir;
    TADOMain m_module;
};

// The value of the stored option `key`, read by a statement of its own; nothing when the row
// is missing.
std::optional<QString> StoredOption(QSqlDatabase db, int key);
