#include "pricetitlerules.h"

#include "packagelayout.h"
#include "support/textcodec.h"

#include <QtNumeric>

#include <QRegularExpression>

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

// Up to the next price of `rounding`; never lower. Nothing when it would not fit.
std::optional<qint64> roundedUp(qint64 cents, PriceRounding rounding)
{
    const auto plus = [](qint64 a, qint64 b) -> std::optional<qint64> {
        qint64 sum = 0;
        if (qAddOverflow(a, b, &sum))
            return std::nullopt;
        return sum;
    };
    const auto upToEnding = [&](qint64 ending) -> std::optional<qint64> {
        const qint64 rounded = cents / 100 * 100 + ending;
        return rounded < cents ? plus(rounded, 100) : rounded;
    };
    switch (rounding) {
    case PriceRounding::None:
        return cents;
    case PriceRounding::WholeYuan: {
        const std::optional<qint64> up = plus(cents, 99);
        return up ? std::optional<qint64>(*up / 100 * 100) : std::nullopt;
    }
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
    // Exact in fen. A price whose result would not fit (billions of yuan) is no real price and
    // stays as it is.
    qint64 ruled = 0;
    if (qMulOverflow(*cents, rules.factorTenThousandths, &ruled) ||
        qAddOverflow(ruled, qint64(5000), &ruled))
        return price;
    ruled /= 10000;
    if (qAddOverflow(ruled, rules.addedCents, &ruled))
        return price;
    // An amount taken off that leaves nothing (a sign typed wrong) would sell the item for a
    // fen: the price stays as it is.
    if (ruled < 1 && rules.addedCents < 0)
        return price;
    const std::optional<qint64> rounded = roundedUp(qMax<qint64>(ruled, 1), rules.rounding);
    if (!rounded)
        return price;
    return QStringLiteral("%1.%2").arg(*rounded / 100).arg(*rounded % 100, 2, 10, QLatin1Char('0'));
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
    const QString marker = QString::fromUtf16(ItemLineMarker);
    QString ruled = title;
    for (const TitleReplacement &replacement : rules.titleReplacements) {
        const QString from = WithoutPackageBreakers(replacement.from);
        if (from.isEmpty())
            continue;
        QString replaced = ruled;
        replaced.replace(from, WithoutPackageBreakers(replacement.to));
        // A marker made of the title's text and the new word would become a TAB in the line.
        if (replaced.count(marker) > ruled.count(marker))
            continue;
        ruled = std::move(replaced);
    }
    return CutToGb18030Bytes(ruled, rules.maxTitleBytes);
}
