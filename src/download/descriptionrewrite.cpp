#include "descriptionrewrite.h"

#include "support/textroutines.h"

#include <QDir>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

// One scan: every text between a start marker and the next end marker, in order.
void scanAddresses(const QString &text, const QString &startMarker, const QString &endMarker,
                   const std::function<QString(const QString &)> &addressOf, QStringList &addresses,
                   QSet<QString> &seen)
{
    int from = 1;
    while (true) {
        const int start = PosFrom(startMarker, text, from);
        if (start == 0)
            return;
        const int contentStart = start + int(startMarker.size());
        const int end = PosFrom(endMarker, text, contentStart);
        if (end == 0)
            return;
        const QString address = addressOf(text.mid(contentStart - 1, end - contentStart));
        if (!seen.contains(address)) {
            seen.insert(address);
            addresses.append(address);
        }
        from = end + 1;
    }
}

// Finds every occurrence of many patterns in one pass over the text (Aho-Corasick over UTF-16
// code units, as QString::indexOf compares them).
class PatternMatcher
{
public:
    explicit PatternMatcher(const QList<QStringView> &patterns);

    // Calls found(pattern index, start) for every occurrence, in the order of their ends.
    template <typename Found> void scan(QStringView text, Found found) const;

private:
    static constexpr quint64 Empty = ~quint64(0);

    static quint64 key(qint32 node, char16_t c) { return (quint64(quint32(node)) << 16) | c; }
    qsizetype slot(quint64 key) const
    {
        return qsizetype((key * 0x9E3779B97F4A7C15ULL) >> m_shift);
    }
    qint32 child(qint32 node, char16_t c) const;
    qint32 addChild(qint32 node, char16_t c);
    void place(quint64 key, qint32 target);
    void grow();

    // A node's first child is kept with the node (most have one at most); the others are in an
    // open-addressed table (node, character) -> node.
    std::vector<char16_t> m_firstChar;
    std::vector<qint32> m_firstChild; // -1 for none
    std::vector<bool> m_moreChildren;
    std::vector<quint64> m_keys;
    std::vector<qint32> m_targets;
    int m_shift = 60; // the table holds 2^(64 - m_shift) slots
    size_t m_placed = 0;

    std::vector<qint32> m_parent;
    std::vector<char16_t> m_char;
    std::vector<qint32> m_depth;
    std::vector<qint32> m_fail;
    std::vector<qint32> m_pattern; // the pattern ending at the node, -1 for none
    std::vector<qint32> m_output;  // the next node on the fail chain that ends a pattern, -1
};

PatternMatcher::PatternMatcher(const QList<QStringView> &patterns)
{
    m_keys.assign(size_t(1) << (64 - m_shift), Empty);
    m_targets.assign(m_keys.size(), -1);
    // A node per character at most: reserved once, not copied while the trie grows (pages
    // nobody writes to cost no memory).
    size_t most = 1;
    for (QStringView pattern : patterns)
        most += size_t(pattern.size());
    for (auto *nodes : {&m_parent, &m_depth, &m_fail, &m_pattern, &m_output, &m_firstChild})
        nodes->reserve(most);
    m_char.reserve(most);
    m_firstChar.reserve(most);
    m_moreChildren.reserve(most);
    m_parent.push_back(-1);
    m_char.push_back(0);
    m_depth.push_back(0);
    m_pattern.push_back(-1);
    m_firstChar.push_back(0);
    m_firstChild.push_back(-1);
    m_moreChildren.push_back(false);

    for (qsizetype index = 0; index < patterns.size(); ++index) {
        QStringView pattern = patterns.at(index);
        if (pattern.isEmpty())
            continue;
        qint32 node = 0;
        for (const QChar c : pattern) {
            qint32 next = child(node, c.unicode());
            node = next >= 0 ? next : addChild(node, c.unicode());
        }
        // A pattern given twice keeps its first index.
        if (m_pattern[size_t(node)] < 0)
            m_pattern[size_t(node)] = qint32(index);
    }

    // Fail links in order of depth: a node's fail lies less deep.
    const size_t nodes = m_parent.size();
    std::vector<qint32> byDepth(nodes);
    {
        std::vector<qint32> counts;
        for (const qint32 depth : m_depth) {
            if (size_t(depth) >= counts.size())
                counts.resize(size_t(depth) + 1, 0);
            ++counts[size_t(depth)];
        }
        qint32 start = 0;
        for (qint32 &count : counts)
            start += std::exchange(count, start);
        for (size_t node = 0; node < nodes; ++node)
            byDepth[size_t(counts[size_t(m_depth[node])]++)] = qint32(node);
    }
    m_fail.assign(nodes, 0);
    m_output.assign(nodes, -1);
    for (const qint32 node : byDepth) {
        const qint32 parent = m_parent[size_t(node)];
        if (parent <= 0)
            continue;
        const char16_t c = m_char[size_t(node)];
        qint32 fail = m_fail[size_t(parent)];
        qint32 next = child(fail, c);
        while (next < 0 && fail != 0) {
            fail = m_fail[size_t(fail)];
            next = child(fail, c);
        }
        m_fail[size_t(node)] = next >= 0 ? next : 0;
        const qint32 target = m_fail[size_t(node)];
        m_output[size_t(node)] = m_pattern[size_t(target)] >= 0 ? target : m_output[size_t(target)];
    }
}

qint32 PatternMatcher::child(qint32 node, char16_t c) const
{
    if (m_firstChar[size_t(node)] == c && m_firstChild[size_t(node)] >= 0)
        return m_firstChild[size_t(node)];
    if (!m_moreChildren[size_t(node)])
        return -1;
    const quint64 wanted = key(node, c);
    const qsizetype mask = qsizetype(m_keys.size()) - 1;
    for (qsizetype at = slot(wanted);; at = (at + 1) & mask) {
        if (m_keys[size_t(at)] == wanted)
            return m_targets[size_t(at)];
        if (m_keys[size_t(at)] == Empty)
            return -1;
    }
}

qint32 PatternMatcher::addChild(qint32 node, char16_t c)
{
    const qint32 created = qint32(m_parent.size());
    m_parent.push_back(node);
    m_char.push_back(c);
    m_depth.push_back(m_depth[size_t(node)] + 1);
    m_pattern.push_back(-1);
    m_firstChar.push_back(0);
    m_firstChild.push_back(-1);
    m_moreChildren.push_back(false);
    if (m_firstChild[size_t(node)] < 0) {
        m_firstChar[size_t(node)] = c;
        m_firstChild[size_t(node)] = created;
        return created;
    }
    m_moreChildren[size_t(node)] = true;
    // At most two thirds full, so a look-up ends soon at an empty slot.
    if (3 * ++m_placed > 2 * m_keys.size())
        grow();
    place(key(node, c), created);
    return created;
}

void PatternMatcher::place(quint64 key, qint32 target)
{
    const qsizetype mask = qsizetype(m_keys.size()) - 1;
    qsizetype at = slot(key);
    while (m_keys[size_t(at)] != Empty)
        at = (at + 1) & mask;
    m_keys[size_t(at)] = key;
    m_targets[size_t(at)] = target;
}

void PatternMatcher::grow()
{
    std::vector<quint64> keys(m_keys.size() * 2, Empty);
    std::vector<qint32> targets(keys.size(), -1);
    std::swap(keys, m_keys);
    std::swap(targets, m_targets);
    --m_shift;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != Empty)
            place(keys[i], targets[i]);
    }
}

template <typename Found> void PatternMatcher::scan(QStringView text, Found found) const
{
    qint32 state = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        qint32 next = child(state, c);
        while (next < 0 && state != 0) {
            state = m_fail[size_t(state)];
            next = child(state, c);
        }
        state = next >= 0 ? next : 0;
        for (qint32 node = m_pattern[size_t(state)] >= 0 ? state : m_output[size_t(state)];
             node >= 0; node = m_output[size_t(node)])
            found(m_pattern[size_t(node)], i + 1 - m_depth[size_t(node)]);
    }
}

// The positions of a text that replacements have taken so far: a bit each, and above them a
// bit for each word of them that holds one, so that whether a range holds a taken position is a
// look at a few words whatever its length.
class TakenPositions
{
public:
    explicit TakenPositions(qsizetype size)
        : m_words(size_t((size + 63) / 64), 0), m_summary((m_words.size() + 63) / 64, 0)
    {}

    // Whether a position of [from, to) is taken.
    bool anyIn(qsizetype from, qsizetype to) const
    {
        if (from >= to)
            return false;
        const qsizetype first = from / 64, last = (to - 1) / 64;
        if (first == last)
            return (m_words[size_t(first)] & bits(from % 64, (to - 1) % 64)) != 0;
        if ((m_words[size_t(first)] & bits(from % 64, 63)) != 0 ||
            (m_words[size_t(last)] & bits(0, (to - 1) % 64)) != 0)
            return true;
        return anyWordIn(first + 1, last);
    }

    void take(qsizetype from, qsizetype to)
    {
        for (qsizetype at = from; at < to;) {
            const qsizetype word = at / 64;
            const qsizetype upTo = qMin(to, (word + 1) * 64);
            m_words[size_t(word)] |= bits(at % 64, (upTo - 1) % 64);
            m_summary[size_t(word / 64)] |= quint64(1) << (word % 64);
            at = upTo;
        }
    }

private:
    // The bits from `low` to `high`, both included.
    static quint64 bits(qsizetype low, qsizetype high)
    {
        return (~quint64(0) >> (63 - high)) & (~quint64(0) << low);
    }

    // Whether a word in [from, to) holds a taken position.
    bool anyWordIn(qsizetype from, qsizetype to) const
    {
        if (from >= to)
            return false;
        const qsizetype first = from / 64, last = (to - 1) / 64;
        if (first == last)
            return (m_summary[size_t(first)] & bits(from % 64, (to - 1) % 64)) != 0;
        if ((m_summary[size_t(first)] & bits(from % 64, 63)) != 0 ||
            (m_summary[size_t(last)] & bits(0, (to - 1) % 64)) != 0)
            return true;
        for (qsizetype word = first + 1; word < last; ++word) {
            if (m_summary[size_t(word)] != 0)
                return true;
        }
        return false;
    }

    std::vector<quint64> m_words;
    std::vector<quint64> m_summary;
};

// Replaces every occurrence of each `from` in `text` by its `to`, the earlier pair first, as
// one replace after the other would, except that text already put in is never searched
// again: a short address cannot match inside a local path and grow the text without end.
// One pass finds the occurrences of all addresses at once, instead of one search of the whole
// text per address: the time grows with the text and the occurrences, not with their product.
QString ReplaceInOriginal(const QString &text, const QList<QPair<QString, QString>> &pairs)
{
    QList<QStringView> patterns;
    patterns.reserve(pairs.size());
    for (const auto &pair : pairs)
        patterns.append(pair.first);
    const PatternMatcher matcher(patterns);

    // Each address's occurrences as its own replace would take them: leftmost first, the
    // next one searched behind the last.
    std::vector<qsizetype> nextFree(size_t(pairs.size()), 0);
    std::vector<std::pair<qint32, qsizetype>> found; // (pair index, start)
    matcher.scan(text, [&](qint32 index, qsizetype start) {
        if (start < nextFree[size_t(index)])
            return;
        nextFree[size_t(index)] = start + pairs.at(index).first.size();
        found.emplace_back(index, start);
    });
    // By pair, then start (counting sort; a pair's occurrences come in order).
    std::vector<qsizetype> firstOf(size_t(pairs.size()) + 1, 0);
    for (const auto &[index, start] : found)
        ++firstOf[size_t(index) + 1];
    for (size_t i = 1; i < firstOf.size(); ++i)
        firstOf[i] += firstOf[i - 1];
    std::vector<qsizetype> starts(found.size());
    {
        std::vector<qsizetype> fill(firstOf.begin(), firstOf.end() - 1);
        for (const auto &[index, start] : found)
            starts[size_t(fill[size_t(index)]++)] = start;
    }

    // An occurrence that overlaps one of an earlier pair stays as it is.
    TakenPositions takenPositions(text.size());
    std::vector<std::pair<qsizetype, qint32>> taken; // (start, pair index)
    for (qsizetype index = 0; index < pairs.size(); ++index) {
        const qsizetype length = pairs.at(index).first.size();
        for (qsizetype k = firstOf[size_t(index)]; k < firstOf[size_t(index) + 1]; ++k) {
            const qsizetype at = starts[size_t(k)];
            if (takenPositions.anyIn(at, at + length))
                continue;
            takenPositions.take(at, at + length);
            taken.emplace_back(at, qint32(index));
        }
    }
    std::sort(taken.begin(), taken.end());

    qsizetype size = text.size();
    for (const auto &[start, index] : taken)
        size += pairs.at(index).second.size() - pairs.at(index).first.size();
    QString result;
    result.reserve(size);
    qsizetype copied = 0;
    for (const auto &[start, index] : taken) {
        result += QStringView(text).mid(copied, start - copied);
        result += pairs.at(index).second;
        copied = start + pairs.at(index).first.size();
    }
    result += QStringView(text).mid(copied);
    return result;
}

// QString::replace in one pass, in place where the text does not grow: the library's own moves
// the rest of the text again for every thousand occurrences, and fresh memory for a copy of
// a long text costs more than the pass itself.
void ReplaceAll(QString &text, QStringView before, QStringView after)
{
    qsizetype at = text.indexOf(before);
    if (at < 0)
        return;
    if (after.size() > before.size()) {
        QString grown;
        grown.reserve(text.size() + text.size() / before.size() * (after.size() - before.size()));
        qsizetype copied = 0;
        for (; at >= 0; at = text.indexOf(before, copied)) {
            grown += QStringView(text).mid(copied, at - copied);
            grown += after;
            copied = at + before.size();
        }
        grown += QStringView(text).mid(copied);
        text = std::move(grown);
        return;
    }
    // What is written never passes what is read, and the search reads only behind that.
    QChar *data = text.data();
    qsizetype written = at;
    qsizetype read = at;
    for (; at >= 0; at = text.indexOf(before, read)) {
        std::copy(data + read, data + at, data + written);
        written += at - read;
        std::copy(after.begin(), after.end(), data + written);
        written += after.size();
        read = at + before.size();
    }
    std::copy(data + read, data + text.size(), data + written);
    text.truncate(written + (text.size() - read));
}

} // namespace

QStringList DescriptionPictureAddresses(const QString &description)
{
    const auto asFound = [](const QString &between) {
        return between;
    };
    QStringList addresses;
    QSet<QString> seen;
    scanAddresses(description, QStringLiteral("src=&quot;"), QStringLiteral("&quot;"), asFound,
                  addresses, seen);
    scanAddresses(description, QStringLiteral("<img src=\""), QStringLiteral("\""), asFound,
                  addresses, seen);
    scanAddresses(
        description, QStringLiteral("<img "), QStringLiteral(">"),
        [](const QString &tag) {
            return TextBetween(tag, QStringLiteral("src=\""), QStringLiteral("\""));
        },
        addresses, seen);
    scanAddresses(
        description, QStringLiteral("background=&quot;http://"), QStringLiteral("&quot;"),
        [](const QString &rest) { return QStringLiteral("http://") + rest; }, addresses, seen);
    return addresses;
}

QString SafeDescriptionPictureName(const QString &name)
{
    QString safe = CleanFileName(name);
    for (QChar &c : safe) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u'&' || c.unicode() < 0x20)
            c = u'_';
    }
    // Windows drops the dots and blanks that end a name: ". ." would name the folder itself.
    if (std::all_of(safe.cbegin(), safe.cend(), [](QChar c) { return c == u'.' || c == u' '; }))
        safe.fill(u'_');
    return safe;
}

QString LocalFileAddress(const QString &absolutePath)
{
#ifdef Q_OS_WIN
    return QStringLiteral("file:///") + absolutePath;
#else
    return QStringLiteral("file://") + absolutePath;
#endif
}

RewrittenDescription RewriteDescription(const QString &description, const QString &descFolder,
                                        bool descLocal, bool clearLink)
{
    RewrittenDescription result;
    QString &text = result.text;
    text = description;

    if (descLocal) {
        QDir().mkpath(descFolder);
        QList<QPair<QString, QString>> localAddresses;
        for (const QString &address : DescriptionPictureAddresses(description)) {
            if (address.isEmpty())
                continue;
            const QString name = address.mid(address.lastIndexOf(u'/') + 1);
            if (name.isEmpty())
                continue;
            const QString safeName = SafeDescriptionPictureName(name);
            if (safeName.isEmpty())
                continue;
            const QString path = descFolder + QDir::separator() + safeName;
            result.job.add(address, path);
            localAddresses.append({address, LocalFileAddress(path)});
        }
        text = ReplaceInOriginal(text, localAddresses);
    }

    const auto replace = [&text](QStringView before, QStringView after) {
        ReplaceAll(text, before, after);
    };
    replace(u"&lt;", u"<");
    replace(u"&gt;", u">");
    replace(u"&quot;", u"\"");
    replace(u"&amp;", u"&");
    replace(u"&nbsp;", u" ");
    replace(u"\"\"", u"\"\"\"\"");
    if (clearLink) {
        replace(u"<a>", u"");
        replace(u"<a ", u"<div ");
        replace(u"</a>", u"</div>");
        replace(u"<A>", u"");
        replace(u"<A ", u"<div ");
        replace(u"</A>", u"</div>");
    }
    return result;
}
