#include "descriptionrewrite.h"

#include "support/textroutines.h"

#include <QDir>

#include <functional>

namespace {

// One scan: every text between a start marker and the next end marker, in order.
void scanAddresses(const QString &text, const QString &startMarker, const QString &endMarker,
                   const std::function<QString(const QString &)> &addressOf, QStringList &addresses)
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
        if (!addresses.contains(address))
            addresses.append(address);
        from = end + 1;
    }
}

} // namespace

QStringList DescriptionPictureAddresses(const QString &description)
{
    const auto asFound = [](const QString &between) {
        return between;
    };
    QStringList addresses;
    scanAddresses(description, QStringLiteral("src=&quot;"), QStringLiteral("&quot;"), asFound,
                  addresses);
    scanAddresses(description, QStringLiteral("<img src=\""), QStringLiteral("\""), asFound,
                  addresses);
    scanAddresses(
        description, QStringLiteral("<img "), QStringLiteral(">"),
        [](const QString &tag) {
            return TextBetween(tag, QStringLiteral("src=\""), QStringLiteral("\""));
        },
        addresses);
    scanAddresses(
        description, QStringLiteral("background=&quot;http://"), QStringLiteral("&quot;"),
        [](const QString &rest) { return QStringLiteral("http://") + rest; }, addresses);
    return addresses;
}

QString SafeDescriptionPictureName(const QString &name)
{
    QString safe = CleanFileName(name);
    for (QChar &c : safe) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u'&' || c.unicode() < 0x20)
            c = u'_';
    }
    if (safe.count(u'.') == safe.size())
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
            text.replace(address, LocalFileAddress(path));
        }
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
