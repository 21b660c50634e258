#include "descriptionrewrite.h"

#include "support/textroutines.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <functional>
#include <map>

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

// Replaces every occurrence of each `from` in `text` by its `to`, the earlier pair first, as
// one replace after the other would, except that text already put in is never searched
// again: a short address cannot match inside a local path and grow the text without end.
QString ReplaceInOriginal(const QString &text, const QList<QPair<QString, QString>> &pairs)
{
    std::map<qsizetype, std::pair<qsizetype, qsizetype>> taken; // start -> (end, pair index)
    for (qsizetype index = 0; index < pairs.size(); ++index) {
        const QString &from = pairs.at(index).first;
        for (qsizetype at = text.indexOf(from); at >= 0;
             at = text.indexOf(from, at + from.size())) {
            const qsizetype end = at + from.size();
            const auto next = taken.lower_bound(at);
            if (next != taken.end() && next->first < end)
                continue;
            if (next != taken.begin() && std::prev(next)->second.first > at)
                continue;
            taken.emplace(at, std::pair{end, index});
        }
    }
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    for (const auto &[start, rest] : taken) {
        result += QStringView(text).mid(copied, start - copied);
        result += pairs.at(rest.second).second;
        copied = rest.first;
    }
    result += QStringView(text).mid(copied);
    return result;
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

    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("\"\""), QStringLiteral("\"\"\"\""));
    if (clearLink) {
        text.remove(QStringLiteral("<a>"));
        text.replace(QStringLiteral("<a "), QStringLiteral("<div "));
        text.replace(QStringLiteral("</a>"), QStringLiteral("</div>"));
        text.remove(QStringLiteral("<A>"));
        text.replace(QStringLiteral("<A "), QStringLiteral("<div "));
        text.replace(QStringLiteral("</A>"), QStringLiteral("</div>"));
    }
    return result;
}
