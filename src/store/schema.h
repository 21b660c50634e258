#pragma once

#include <QSqlDatabase>
#include <QString>

// Statements that set a fresh connection up: WAL journal, the INFORMATION_SCHEMA.COLUMNS
// view the schema steps ask, and a check that the file is a store at all. Returns the error
// text, empty on success.
QString PrepareConnection(QSqlDatabase db);

// Creates the three tables and the option rows 4, 10, 11 and 500 (empty) of a new store.
QString CreateStoreTables(QSqlDatabase db);

// The steps that run at every start: the SaleNum and SalePrice columns an older file lacks,
// and the index of the duplicate test.
QString UpgradeStoreLayout(QSqlDatabase db);
