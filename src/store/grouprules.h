#pragma once

#include "storeresult.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// The price and title rules of a group, which change the package line of its rows, and their
// rows in TB_GroupRules: one per group that has rules. A group without a row has none.

// How a ruled price is rounded. Every way rounds up, so a rule never sells below the price it
// computed: the seller's factor and added amount are a floor.
enum class PriceRounding : int
{
    None = 0,
    WholeYuan = 1,  // up to the next whole yuan: 10.01 gives 11.00, 10.00 stays
    Ninety = 2,     // up to the next price ending in .90: 9.91 gives 10.90, 9.90 stays
    NinetyNine = 3, // up to the next price ending in .99: 10.00 gives 10.99, 9.99 stays
};

// One title replacement: every `from` becomes `to`; an empty `to` removes the word.
struct TitleReplacement
{
    QString from;
    QString to;

    bool operator==(const TitleReplacement &) const = default;
};

// Kept in whole units so that the arithmetic on prices is exact.
struct GroupRules
{
    qint64 factorTenThousandths = 10000; // the price factor times 10 000: 1.2 is 12 000
    qint64 addedCents = 0;               // the amount added, in fen; may be below 0
    PriceRounding rounding = PriceRounding::None;
    QList<TitleReplacement> titleReplacements; // applied in this order
    int maxTitleBytes = 0; // the title's length in GB18030 bytes at most; 0 is no limit

    [[nodiscard]] bool changesPrice() const
    {
        return factorTenThousandths != 10000 || addedCents != 0 || rounding != PriceRounding::None;
    }
    [[nodiscard]] bool changesTitle() const
    {
        return !titleReplacements.isEmpty() || maxTitleBytes > 0;
    }
    [[nodiscard]] bool isEmpty() const { return !changesPrice() && !changesTitle(); }

    bool operator==(const GroupRules &) const = default;
};

// Whether `text` holds a TAB, a CR, an LF, a double quote or "{[,]}": in a title they would
// end its cell or its line in the package, or become a TAB there.
[[nodiscard]] bool HasPackageBreakers(const QString &text);
// `text` without them.
[[nodiscard]] QString WithoutPackageBreakers(const QString &text);

// The limits the rules window accepts.
inline constexpr qint64 MaxFactorTenThousandths = 1000 * 10000; // a factor of 1000
inline constexpr qint64 MaxAddedCents = 100000000;              // 1 000 000 yuan either way

// The rules as the window shows and takes them.
struct GroupRulesTexts
{
    QString factor = QStringLiteral("1");
    QString added = QStringLiteral("0");
    int rounding = 0;     // a PriceRounding
    QString replacements; // one "old=new" a line
    QString maxTitleBytes = QStringLiteral("0");

    bool operator==(const GroupRulesTexts &) const = default;
};

struct GroupRulesFromTexts
{
    GroupRules rules;
    QString errorText; // what is wrong with the texts, for the seller; empty when nothing
};

// The texts of `rules`: decimals without trailing zeros ("1.2", "-5", "0.5").
[[nodiscard]] GroupRulesTexts TextsOfGroupRules(const GroupRules &rules);

// Reads the window's texts. The factor is a number above 0 and at most 1000 with at most four
// decimals; the added amount a number (a "-" before it lowers the price) with at most two
// decimals; every non-blank replacement line holds "=" with text before it (the text before
// the first "=" is replaced, everything after it is the new text, blanks included) and none of
// the characters HasPackageBreakers finds; the length a whole number from 0.
[[nodiscard]] GroupRulesFromTexts GroupRulesOfTexts(const GroupRulesTexts &texts);

// The replacement lines, one "old=new" a line.
[[nodiscard]] QString ReplacementLines(const QList<TitleReplacement> &replacements);

// The rules of `group`; no rules when it has no row.
[[nodiscard]] StoreResult<GroupRules> LoadGroupRules(QSqlDatabase db, qint64 group);

// The rules of the group that the source row `rowUniqid` belongs to now; no rules when the
// row or its group has none.
[[nodiscard]] StoreResult<GroupRules> LoadRulesOfRow(QSqlDatabase db, qint64 rowUniqid);

// The rules of every group that has some, by group Uniqid.
[[nodiscard]] StoreResult<QHash<qint64, GroupRules>> LoadAllGroupRules(QSqlDatabase db);

// Stores the rules of `group`; rules that change nothing remove its row. Returns the error
// text.
[[nodiscard]] QString SaveGroupRules(QSqlDatabase db, qint64 group, const GroupRules &rules);
