#pragma once

#include "storeresult.h"

#include <QSqlDatabase>
#include <QString>

// Statements that set a fresh connection up: WAL journal, the INFORMATION_SCHEMA.COLUMNS
// view the schema steps ask, and a check that the file is a store at all. Returns the error
// text, empty on success.
[[nodiscard]] QString PrepareConnection(QSqlDatabase db);

// True when the file lacks any of the three store tables: a new file, or one whose first start
// was cut short.
StoreResult<bool> LacksStoreTables(QSqlDatabase db);

// Creates the three tables and the option rows 4, 10, 11 and 500 (empty) of a new store, each
// unless the file holds it already, in one transaction: on failure nothing of it stays.
[[nodiscard]] QString CreateStoreTables(QSqlDatabase db);

// The steps that run at every start: the SaleNum and SalePrice columns an older file lacks,
// the index of the duplicate test, and the table of the groups' price and title rules.
[[nodiscard]] QString UpgradeStoreLayout(QSqlDatabase db);
