#include "itemlinks.h"

#include "support/textroutines.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

const QString Comma = QStringLiteral(",");

// Everything after the first `marker`; empty when there is none.
QString textAfter(const QString &text, const QString &marker)
{
    return TextBetween(text, marker, {});
}

// Everything before the first comma; the whole text when it has none.
QString textBeforeComma(const QString &text)
{
    const qsizetype comma = text.indexOf(Comma);
    return comma < 0 ? text : text.left(comma);
}

QString numberOrZero(const QString &text)
{
    return IsNumberText(text) ? text : QStringLiteral("0");
}

// The declared column lengths: longer texts are cut so a single row cannot swell the store.
// An id is never cut: one longer than its column (ItemIdMaxLength) names no item.
constexpr qsizetype LinkColumnLength = 1000;
constexpr qsizetype TitleColumnLength = 1000;

// The canonical prefix `line` starts with, letter case ignored, in its canonical form; empty
// for none.
QString canonicalPrefixOf(const QString &line, const ItemLinkPrefixes &prefixes)
{
    for (const QString &prefix : {prefixes.shop, prefixes.mall}) {
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return prefix;
    }
    return {};
}

// The link of an item line the check accepts: the canonical prefix and the item id.
struct CheckedLink
{
    QString prefix; // empty when the line is no item line
    QString id;
};

// The line check: a canonical prefix in any letter case, then a numeric id that fits its
// column, up to the first comma. The prefix ends in "?id=", so the id is the value of the
// link's one query parameter "id".
CheckedLink checkedLink(const QString &line, const ItemLinkPrefixes &prefixes)
{
    const QString prefix = canonicalPrefixOf(line, prefixes);
    if (prefix.isEmpty())
        return {};
    const QString id = textBeforeComma(line.mid(prefix.size()));
    if (id.size() > ItemIdMaxLength || !IsNumberText(id))
        return {};
    return {prefix, id};
}

bool isGoodLine(const QString &line, const ItemLinkPrefixes &prefixes)
{
    return !checkedLink(line, prefixes).prefix.isEmpty();
}

// The value of the first query parameter of `link` named "id", letter case ignored; empty when
// the link has no query or no such parameter.
QString queryItemId(const QString &link)
{
    const qsizetype question = link.indexOf(QLatin1Char('?'));
    if (question < 0)
        return {};
    QStringView query = QStringView(link).sliced(question + 1);
    if (const qsizetype hash = query.indexOf(QLatin1Char('#')); hash >= 0)
        query = query.left(hash);
    for (const QStringView parameter : query.tokenize(QLatin1Char('&'))) {
        const qsizetype equals = parameter.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        if (parameter.left(equals).compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
            return parameter.sliced(equals + 1).toString();
    }
    return {};
}

// "https://" at the start of a link, in any letter case, becomes "http://".
QString plainScheme(const QString &link)
{
    const QLatin1String secure("https://");
    if (link.startsWith(secure, Qt::CaseInsensitive))
        return QStringLiteral("http://") + link.mid(secure.size());
    return link;
}

const char *insertHead(InsertVariant variant)
{
    switch (variant) {
    case InsertVariant::A:
        return "insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice)\r\n"
               "select ?,?,?,?,?,?,?";
    case InsertVariant::B:
        return "insert into TB_URL(tag,uGroup,num_iid,detail_url,title)\r\nselect ?,?,?,?,?";
    case InsertVariant::C:
        return "insert into TB_URL(tag,uGroup,num_iid,detail_url)\r\nselect ?,?,?,?";
    }
    return "";
}

// Sales and price passed IsNumberText; they go in as numbers, not as text. Sales are whole
// numbers of the int column; a value the column cannot hold counts as no number, as does a
// price too large to be finite.
QVariant salesValue(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value > double(std::numeric_limits<qint32>::max()))
        return 0;
    return qint32(value); // the whole part
}

QVariant priceValue(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0;
    bool fitsWhole = false;
    const qlonglong whole = text.toLongLong(&fitsWhole);
    return fitsWhole ? QVariant(whole) : QVariant(value);
}

} // namespace

ItemLinkPrefixes ItemLinkPrefixes::fromHosts(const QString &taobaoItemHost,
                                             const QString &tmallItemHost)
{
    return {QStringLiteral("http://") + taobaoItemHost + QStringLiteral("/item.htm?id="),
            QStringLiteral("http://") + tmallItemHost + QStringLiteral("/item.htm?id=")};
}

QString CorrectItemLink(const QString &original)
{
    const QString line = TrimBlanks(original);
    // The link is the line's first field; the fields after it stay as they are.
    const QString head = textBeforeComma(line);
    const QString base = TextBetween(head, {}, QStringLiteral("?"));
    if (base.isEmpty())
        return original;
    const QString id = queryItemId(head);
    if (id.isEmpty())
        return original;

    QString rest = line.mid(head.size());
    rest.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    return plainScheme(base) + QStringLiteral("?id=") + id + rest;
}

QStringList CorrectItemLines(const QStringList &lines, const ItemLinkPrefixes &prefixes)
{
    QStringList corrected;
    corrected.reserve(lines.size());
    for (const QString &line : lines) {
        // A line the correction cannot make good stays as the seller typed it.
        const QString candidate = CorrectItemLink(line);
        const QString trimmed = TrimBlanks(candidate);
        corrected.append(trimmed.isEmpty() || isGoodLine(trimmed, prefixes) ? candidate : line);
    }
    return corrected;
}

QString EmptyItemListMessage(const ItemLinkPrefixes &prefixes)
{
    return QStringLiteral("请输入淘宝的宝贝链接地址.格式如:") + prefixes.shop +
           QStringLiteral("数字或 ") + prefixes.mall +
           QStringLiteral("数字\r\n(提示:可添加多个宝贝链接地址,一行一个宝贝链接地址)");
}

QString CheckItemLines(const QStringList &lines, const ItemLinkPrefixes &prefixes)
{
    QString errors;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = TrimBlanks(lines.at(i));
        if (line.isEmpty() || isGoodLine(line, prefixes))
            continue;
        errors += QStringLiteral("第 ") + QString::number(i + 1) + QStringLiteral(" 行:") + line +
                  QStringLiteral("\r\n\r\n");
    }
    if (errors.isEmpty())
        return {};
    return QStringLiteral("以下淘宝宝贝链接地址格式不正确,请重新输入.格式如: ") + prefixes.shop +
           QStringLiteral("数字\r\n或 ") + prefixes.mall + QStringLiteral("数字\"\r\n\r\n") +
           errors;
}

ItemLineFields SplitItemLine(const QString &line, InsertVariant variant,
                             const ItemLinkPrefixes &prefixes)
{
    const bool hasComma = line.contains(Comma);
    ItemLineFields fields;
    const CheckedLink checked = checkedLink(line, prefixes);
    fields.id = checked.id;
    // The canonical link, as the list and the download read it back.
    fields.link = checked.prefix.isEmpty() ? QString() : checked.prefix + checked.id;

    switch (variant) {
    case InsertVariant::A:
        if (!hasComma)
            break;
        fields.title = TextBetween(line, Comma, Comma);
        if (fields.title.isEmpty())
            fields.title = textAfter(line, Comma);
        {
            const QString rest = textAfter(line, fields.title + Comma);
            fields.price = numberOrZero(textAfter(rest, Comma));
            fields.sales = numberOrZero(TextBetween(rest, {}, Comma));
        }
        break;
    case InsertVariant::B:
        if (hasComma)
            fields.title = textAfter(line, Comma);
        break;
    case InsertVariant::C:
        break;
    }
    return fields;
}

QString InsertProgressCaption(int index, int count)
{
    return QStringLiteral("正在添加至下载源...(%1/%2)").arg(index).arg(count);
}

InsertResult InsertSourceLines(QSqlDatabase db, const QStringList &lines, InsertVariant variant,
                               int tag, int group, const ItemLinkPrefixes &prefixes,
                               const std::function<void(int, int)> &progress)
{
    InsertResult result;
    QSqlQuery duplicateTest(db);
    QSqlQuery insert(db);
    if (!duplicateTest.prepare(
            QStringLiteral("select count(*) from TB_URL where num_iid=?\r\nand tag=?")) ||
        !insert.prepare(QLatin1String(insertHead(variant)))) {
        result.errorText = duplicateTest.lastError().isValid() ? duplicateTest.lastError().text()
                                                               : insert.lastError().text();
        return result;
    }

    const int count = int(lines.size());
    for (int i = 0; i < count; ++i) {
        if (progress)
            progress(i + 1, count);
        const QString line = TrimBlanks(lines.at(i));
        if (line.isEmpty())
            continue;
        // Every line passes the check of pasted lines, also those a search added: a list read
        // back may hold more lines than were put in.
        if (!isGoodLine(line, prefixes)) {
            ++result.refused;
            continue;
        }
        ItemLineFields fields = SplitItemLine(line, variant, prefixes);
        fields.link = LeftWhole(fields.link, LinkColumnLength);
        fields.title = LeftWhole(fields.title, TitleColumnLength);

        duplicateTest.addBindValue(fields.id);
        duplicateTest.addBindValue(tag);
        if (!duplicateTest.exec() || !duplicateTest.next()) {
            result.errorText = duplicateTest.lastError().text();
            return result;
        }
        const bool stored = duplicateTest.value(0).toInt() != 0;
        duplicateTest.finish();
        if (stored) {
            ++result.skipped;
            continue;
        }

        insert.addBindValue(tag);
        insert.addBindValue(group);
        insert.addBindValue(fields.id);
        insert.addBindValue(fields.link);
        if (variant != InsertVariant::C)
            insert.addBindValue(fields.title.isNull() ? QStringLiteral("") : fields.title);
        if (variant == InsertVariant::A) {
            insert.addBindValue(salesValue(fields.sales));
            insert.addBindValue(priceValue(fields.price));
        }
        if (!insert.exec()) {
            result.errorText = insert.lastError().text();
            return result;
        }
        ++result.inserted;
    }
    return result;
}
