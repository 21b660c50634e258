#include "pricetitlerules.h"

#include "support/textcodec.h"

#include <QRegularExpression>

#include <limits>
#include <optional>

namespace {

// The price text in fen; nothing for a text that is no plain non-negative price. Fen beyond
// the second decimal are rounded half up.
std::optional<qint64> priceCents(const QString &text)
{
    static const QRegularExpression plainPrice(QStringLiteral(R"(^(\d{1,13})(?:\.(\d+))?$)"));
    const QRegularExpressionMatch match = plainPrice.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString fraction = match.captured(2);
    qint64 cents = match.captured(1).toLongLong() * 100;
    if (!fraction.isEmpty())
        cents += fraction.at(0).digitValue() * 10;
    if (fraction.size() > 1)
        cents += fraction.at(1).digitValue();
    if (fraction.size() > 2 && fraction.at(2).digitValue() >= 5)
        ++cents;
    return cents;
}

// Up to the next price of `rounding`; never lower.
qint64 roundedUp(qint64 cents, PriceRounding rounding)
{
    const auto upToEnding = [cents](qint64 ending) {
        qint64 rounded = cents / 100 * 100 + ending;
        if (rounded < cents)
            rounded += 100;
        return rounded;
    };
    switch (rounding) {
    case PriceRounding::None:
        return cents;
    case PriceRounding::WholeYuan:
        return (cents + 99) / 100 * 100;
    case PriceRounding::Ninety:
        return upToEnding(90);
    case PriceRounding::NinetyNine:
        return upToEnding(99);
    }
    return cents;
}

} // namespace

QString ApplyPriceRule(const QString &price, const GroupRules &rules)
{
    if (!rules.changesPrice())
        return price;
    const std::optional<qint64> cents = priceCents(price);
    if (!cents || *cents == 0 || rules.factorTenThousandths <= 0)
        return price;
    // Exact in fen; a price so large that the product would not fit (billions of yuan) is no
    // real price and stays as it is.
    if (*cents > std::numeric_limits<qint64>::max() / rules.factorTenThousandths)
        return price;
    qint64 ruled = (*cents * rules.factorTenThousandths + 5000) / 10000;
    ruled += rules.addedCents;
    ruled = roundedUp(qMax<qint64>(ruled, 1), rules.rounding);
    return QStringLiteral("%1.%2").arg(ruled / 100).arg(ruled % 100, 2, 10, QLatin1Char('0'));
}

QString CutToGb18030Bytes(const QString &text, int maxBytes)
{
    if (maxBytes <= 0 || EncodeGb18030(text).size() <= maxBytes)
        return text;
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype length = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                                         text.at(end + 1).isLowSurrogate()
                                     ? 2
                                     : 1;
        bytes += EncodeGb18030(text.mid(end, length)).size();
        if (bytes > maxBytes)
            break;
        end += length;
    }
    return text.left(end);
}

QString ApplyTitleRules(const QString &title, const GroupRules &rules)
{
    if (!rules.changesTitle())
        return title;
    QString ruled = title;
    for (const TitleReplacement &replacement : rules.titleReplacements) {
        if (!replacement.from.isEmpty())
            ruled.replace(replacement.from, replacement.to);
    }
    return CutToGb18030Bytes(ruled, rules.maxTitleBytes);
}
