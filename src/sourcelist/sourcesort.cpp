#include "sourcesort.h"

#include "support/textcodec.h"
#include "support/textroutines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// What one text contributes to a comparison, worked out once per row.
struct SortKey
{
    bool isNumber = false;
    bool tooLarge = false;
    qint64 value = 0;
    QByteArray bytes; // GBK bytes, ASCII letters in lower case

    explicit SortKey(const QString &text) : isNumber(IsNumberText(text))
    {
        if (isNumber) {
            const double rounded = std::nearbyint(text.toDouble()); // halves to even
            tooLarge = !(rounded <= 2147483647.0);
            value = tooLarge ? 0 : qint64(rounded);
        }
        bytes = EncodeGb18030(text);
        for (char &c : bytes) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
    }
};

int compareKeys(const SortKey &a, const SortKey &b)
{
    if (a.isNumber && b.isNumber) {
        if (a.tooLarge || b.tooLarge)
            return 0;
        return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    }
    const int order = std::memcmp(a.bytes.constData(), b.bytes.constData(),
                                  size_t(std::min(a.bytes.size(), b.bytes.size())));
    if (order != 0)
        return order < 0 ? -1 : 1;
    return a.bytes.size() < b.bytes.size() ? -1 : (a.bytes.size() > b.bytes.size() ? 1 : 0);
}

} // namespace

int CompareListItems(const QString &a, const QString &b, bool ascending)
{
    const int order = compareKeys(SortKey(a), SortKey(b));
    return ascending ? order : -order;
}

QList<qsizetype> SortSourceRows(QList<SourceRow> &rows, SourceColumn column, bool ascending)
{
    std::vector<SortKey> keys;
    keys.reserve(size_t(rows.size()));
    for (const SourceRow &row : rows)
        keys.emplace_back(row.columnText(column));

    QList<qsizetype> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    // A merge sort: "too large" numbers make the order partial, which a merge sort survives.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype left, qsizetype right) {
        const int result = compareKeys(keys[size_t(left)], keys[size_t(right)]);
        return ascending ? result < 0 : result > 0;
    });

    QList<SourceRow> sorted;
    sorted.reserve(rows.size());
    for (const qsizetype index : order)
        sorted.append(std::move(rows[index]));
    rows = std::move(sorted);
    return order;
}
