#include "sourcesort.h"

#include "support/textcodec.h"
#include "support/textroutines.h"

#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double LargestRounded = 2147483647.0;

// The value of a number text rounded to a whole number, halves to the even neighbour.
double roundedValue(QStringView text)
{
    // A number text holds digits and one point only; the standard parser reads it as
    // QString::toDouble does, without the locale's detour.
    char digits[64];
    if (text.size() <= qsizetype(sizeof digits)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            digits[i] = char(text[i].unicode());
        double value = 0;
        const auto [end, error] = std::from_chars(digits, digits + text.size(), value);
        if (error == std::errc() && end == digits + text.size())
            return std::nearbyint(value);
    }
    return std::nearbyint(text.toString().toDouble());
}

void lowerAsciiLetters(char *begin, char *end)
{
    for (char *c = begin; c != end; ++c) {
        if (*c >= 'A' && *c <= 'Z')
            *c = char(*c - 'A' + 'a');
    }
}

// What one text contributes to a single comparison.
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
            tooLarge = !(rounded <= LargestRounded);
            value = tooLarge ? 0 : qint64(rounded);
        }
        bytes = EncodeGb18030(text);
        lowerAsciiLetters(bytes.data(), bytes.data() + bytes.size());
    }
};

int compareBytes(const char *a, qsizetype aSize, const char *b, qsizetype bSize)
{
    // No call for nothing to compare: the library's routine is slow with an empty block that
    // has no address.
    if (const qsizetype common = std::min(aSize, bSize); common > 0) {
        const int order = std::memcmp(a, b, size_t(common));
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return aSize < bSize ? -1 : (aSize > bSize ? 1 : 0);
}

int compareKeys(const SortKey &a, const SortKey &b)
{
    if (a.isNumber && b.isNumber) {
        if (a.tooLarge || b.tooLarge)
            return 0;
        return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    }
    return compareBytes(a.bytes.constData(), a.bytes.size(), b.bytes.constData(), b.bytes.size());
}

const QString &statusText(SourceRow::Status status)
{
    // The text of every status, made once; room for statuses to come.
    static const std::array<QString, 8> texts = [] {
        std::array<QString, 8> made;
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = SourceRow::textOf(SourceRow::Status(i));
        return made;
    }();
    return texts[size_t(status) % texts.size()];
}

// The row's text in `column`, without a copy.
const QString &columnField(const SourceRow &row, SourceColumn column)
{
    switch (column) {
    case StatusColumn:
        return statusText(row.status);
    case UrlColumn:
        return row.url;
    case TitleColumn:
        return row.title;
    case SaleNumColumn:
        return row.saleNum;
    case SalePriceColumn:
        return row.salePrice;
    case NumIidColumn:
        return row.numIid;
    case RemarkColumn:
    case SourceColumnCount:
        break;
    }
    return row.remark;
}

// The sort's key of one row, made once per row and compared in place: the same comparison as
// SortKey, with the bytes of every row in one block. The bytes every row begins with are left
// out of the comparison, and the next eight are at hand in the key.
struct RowKey
{
    enum Kind : quint8
    {
        Number,
        TooLarge, // a number above 2147483647: equal to every number
        Text
    };

    quint64 head = 0;   // eight bytes after the common start, big-endian, zeros after the end
    qint64 value = 0;   // a number's rounded value
    quint32 offset = 0; // of the bytes in the block
    quint32 size = 0;
    quint32 row = 0; // the row's old position
    Kind kind = Text;
};

class RowKeys
{
public:
    RowKeys(const QList<SourceRow> &rows, SourceColumn column)
    {
        m_keys.reserve(size_t(rows.size()));
        m_bytes.reserve(size_t(rows.size()) * 32);
        for (qsizetype i = 0; i < rows.size(); ++i)
            add(columnField(rows.at(i), column), quint32(i));
        // Numbers compare by value among themselves; texts, and numbers against texts, by
        // bytes. A column of numbers only needs no bytes.
        if (!m_anyText)
            return;
        for (size_t i = 0; m_unencoded && i < m_keys.size(); ++i) {
            if (m_keys[i].kind != RowKey::Text)
                encode(columnField(rows.at(m_keys[i].row), column), m_keys[i]);
        }
        // The bytes all rows begin with; no row is shorter.
        m_common = m_keys.front().size;
        const char *first = m_bytes.data() + m_keys.front().offset;
        for (const RowKey &key : m_keys) {
            const char *bytes = m_bytes.data() + key.offset;
            quint32 same = 0;
            while (same < m_common && same < key.size && bytes[same] == first[same])
                ++same;
            m_common = same;
        }
        for (RowKey &key : m_keys) {
            for (quint32 i = m_common; i < m_common + 8; ++i) {
                key.head <<= 8;
                if (i < key.size)
                    key.head |= quint8(m_bytes[key.offset + i]);
            }
        }
    }

    std::vector<RowKey> &keys() { return m_keys; }

    int compare(const RowKey &a, const RowKey &b) const
    {
        if (a.kind != RowKey::Text && b.kind != RowKey::Text) {
            if (a.kind == RowKey::TooLarge || b.kind == RowKey::TooLarge)
                return 0;
            return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
        }
        if (a.head != b.head)
            return a.head < b.head ? -1 : 1;
        // Equal heads: the common start and up to eight bytes more are equal in both.
        const quint32 skip = std::min({a.size, b.size, m_common + 8});
        return compareBytes(m_bytes.data() + a.offset + skip, qsizetype(a.size - skip),
                            m_bytes.data() + b.offset + skip, qsizetype(b.size - skip));
    }

private:
    struct CharBytes
    {
        quint8 size = 0;
        char bytes[4] = {};
    };

    void add(const QString &text, quint32 row)
    {
        RowKey key;
        key.row = row;
        if (IsNumberText(text)) {
            const double rounded = roundedValue(text);
            key.kind = rounded <= LargestRounded ? RowKey::Number : RowKey::TooLarge;
            key.value = key.kind == RowKey::Number ? qint64(rounded) : 0;
            m_unencoded = true;
        } else {
            m_anyText = true;
            encode(text, key); // while the text is at hand
        }
        m_keys.push_back(key);
    }

    void encode(QStringView text, RowKey &key)
    {
        // A text the row before shows as well (a status, an empty remark) is encoded once.
        if (m_haveLast && text.data() == m_lastText.data() && text.size() == m_lastText.size()) {
            key.offset = m_lastOffset;
            key.size = m_lastSize;
            return;
        }
        const size_t start = m_bytes.size();
        const bool surrogates =
            std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
        if (!surrogates) {
            // Character by character: GBK has no states, and most texts use a few thousand
            // characters, each looked up once.
            m_bytes.resize(start + 4 * size_t(text.size()));
            char *out = m_bytes.data() + start;
            for (const QChar c : text) {
                if (c.unicode() < 0x80) {
                    *out++ = char(c.unicode());
                    continue;
                }
                const CharBytes &bytes = charBytes(c);
                out = std::copy_n(bytes.bytes, bytes.size, out);
            }
            m_bytes.resize(size_t(out - m_bytes.data()));
        } else {
            // The encoder holds back a high surrogate at the end of a text for the next one; a
            // fresh encoder would drop it, and so does this.
            if (text.back().isHighSurrogate())
                text.chop(1);
            m_bytes.resize(start + size_t(m_encoder.requiredSpace(text.size())));
            char *end = m_encoder.appendToBuffer(m_bytes.data() + start, text);
            m_bytes.resize(size_t(end - m_bytes.data()));
        }
        lowerAsciiLetters(m_bytes.data() + start, m_bytes.data() + m_bytes.size());
        key.offset = quint32(start);
        key.size = quint32(m_bytes.size() - start);
        m_lastText = text;
        m_lastOffset = key.offset;
        m_lastSize = key.size;
        m_haveLast = true;
    }

    // The GBK bytes of one character outside the surrogates.
    const CharBytes &charBytes(QChar c)
    {
        if (m_charBytes.empty())
            m_charBytes.resize(0x10000);
        CharBytes &entry = m_charBytes[c.unicode()];
        if (entry.size == 0) {
            char bytes[16];
            const char *end = m_encoder.appendToBuffer(bytes, QStringView(&c, 1));
            entry.size = quint8(std::min<qsizetype>(end - bytes, 4));
            std::copy_n(bytes, entry.size, entry.bytes);
        }
        return entry;
    }

    std::vector<RowKey> m_keys;
    std::vector<char> m_bytes;
    std::vector<CharBytes> m_charBytes;
    QStringEncoder m_encoder{"GB18030"};
    QStringView m_lastText; // the text encoded last, and where its bytes are
    quint32 m_lastOffset = 0;
    quint32 m_lastSize = 0;
    bool m_haveLast = false;
    quint32 m_common = 0; // bytes every row begins with
    bool m_anyText = false;
    bool m_unencoded = false; // numbers whose bytes are not made yet
};

} // namespace

int CompareListItems(const QString &a, const QString &b, bool ascending)
{
    const int order = compareKeys(SortKey(a), SortKey(b));
    return ascending ? order : -order;
}

QList<qsizetype> SortSourceRows(QList<SourceRow> &rows, SourceColumn column, bool ascending)
{
    RowKeys keys(rows, column);
    // A merge sort: "too large" numbers make the order partial, which a merge sort survives,
    // and it gives the order of CompareListItems in every case.
    std::vector<RowKey> &sorted = keys.keys();
    std::stable_sort(sorted.begin(), sorted.end(), [&](const RowKey &left, const RowKey &right) {
        const int result = keys.compare(left, right);
        return ascending ? result < 0 : result > 0;
    });

    QList<qsizetype> order(rows.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = sorted[size_t(i)].row;
    // The rows take their places in cycles, without a second list.
    std::vector<bool> placed(size_t(rows.size()), false);
    for (qsizetype start = 0; start < rows.size(); ++start) {
        if (placed[size_t(start)])
            continue;
        SourceRow held = std::move(rows[start]);
        qsizetype at = start;
        while (true) {
            placed[size_t(at)] = true;
            const qsizetype from = order[at];
            if (from == start)
                break;
            rows[at] = std::move(rows[from]);
            at = from;
        }
        rows[at] = std::move(held);
    }
    return order;
}
