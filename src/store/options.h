#pragma once

#include "storeresult.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

// Keys (NM) of the stored options in _Parameter.
enum OptionKey : int
{
    GroupChoiceOption = 4,    // checked groups of the main list, joined by ","
    ShopAddressOption = 10,   // shop address last searched
    SearchKeywordOption = 11, // search keyword last used
    ShopTypeOption = 12,      // shop type index last used
    ShopSearchOption = 20,    // rows 20 to 22 are kept but never read
    ShopSearchKeywordOption = 21,
    ShopSearchTypeOption = 22,
    SaveFileOption = 500,            // data package path
    ClearLinkOption = 501,           // remove links from descriptions: "1" on
    PagePriceOption = 601,           // use the page price: "1" on
    DescLocalOption = 602,           // local description pictures: "1" on
    PackageVersionOption = 603,      // "0" the 5.5 layout, anything else 5.6
    ContinuePastFailureOption = 604, // go on with the next row after a failed one: "1" on
    SkipPackagedItemsOption = 605,   // appends leave out items the package holds: "1" on
    ListColumnWidthsOption = 606,    // the list's column widths, joined by ","
    ListSortOption = 607,            // the list's last sort: column "," "1" ascending or "0"
};

// The value of the option `key`; empty when the row is missing.
StoreResult<QString> ReadOption(QSqlDatabase db, int key);

// Sets the value of an existing row; a missing row is not created. Returns the error text.
[[nodiscard]] QString WriteOption(QSqlDatabase db, int key, const QString &value);

// Inserts the row `key` with `value` (and `description`, when given) when no row has that
// key. Returns the error text.
[[nodiscard]] QString CreateOptionIfMissing(QSqlDatabase db, int key, const QString &value,
                                            const QString &description = {});

// The value of the option `key`; a missing row is created with `defaultValue` (and
// `description`, when given), which is then the value.
[[nodiscard]] StoreResult<QString> ReadOptionOrCreate(QSqlDatabase db, int key,
                                                      const QString &defaultValue,
                                                      const QString &description = {});

// The run's choices of the options bar beyond the designed ones, stored as flags ("1" on).
struct RunChoiceOptions
{
    bool continuePastFailure = false; // 604: off keeps the designed stop at a failed row
    bool skipPackagedItems = true;    // 605
};

// Reads 604 and 605; a missing row (a store of an older version) is created with its default,
// and the choice takes the default. After an error the choices hold what was read and the
// defaults of the rest.
[[nodiscard]] StoreResult<RunChoiceOptions> LoadRunChoiceOptions(QSqlDatabase db);

// Writes 604 and 605, each with its own statement. Returns the error text.
[[nodiscard]] QString SaveRunChoiceOptions(QSqlDatabase db, const RunChoiceOptions &options);

// The source list's column widths and its last sort, kept from one start to the next.
struct ListViewState
{
    QList<int> columnWidths; // one a column; empty when none are kept
    int sortColumn = -1;     // -1: never sorted
    bool sortAscending = false;
};

// Reads 606 and 607. Missing rows, or values that do not fit `columnCount` columns, read as
// nothing kept: a store of an older version, or one edited by hand, starts as a new one.
[[nodiscard]] StoreResult<ListViewState> LoadListViewState(QSqlDatabase db, int columnCount);

// Writes 606 and 607, creating them when missing. Returns the error text.
[[nodiscard]] QString SaveListViewState(QSqlDatabase db, const ListViewState &state);
