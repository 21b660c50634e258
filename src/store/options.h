#pragma once

#include "storeresult.h"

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
    SaveFileOption = 500,       // data package path
    ClearLinkOption = 501,      // remove links from descriptions: "1" on
    PagePriceOption = 601,      // use the page price: "1" on
    DescLocalOption = 602,      // local description pictures: "1" on
    PackageVersionOption = 603, // "0" the 5.5 layout, anything else 5.6
};

// The value of the option `key`; empty when the row is missing.
StoreResult<QString> ReadOption(QSqlDatabase db, int key);

// Sets the value of an existing row; a missing row is not created. Returns the error text.
[[nodiscard]] QString WriteOption(QSqlDatabase db, int key, const QString &value);

// Inserts the row `key` with `value` (and `description`, when given) when no row has that
// key. Returns the error text.
[[nodiscard]] QString CreateOptionIfMissing(QSqlDatabase db, int key, const QString &value,
                                            const QString &description = {});
