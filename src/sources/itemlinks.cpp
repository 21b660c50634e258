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

// The length of the canonical prefix `line` starts with, letter case ignored; 0 for none.
qsizetype canonicalPrefixLength(const QString &line, const ItemLinkPrefixes &prefixes)
{
    for (const QString &prefix : {prefixes.shop, prefixes.mall}) {
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return prefix.size();
    }
    return 0;
}

bool isGoodLine(const QString &line, const ItemLinkPrefixes &prefixes)
{
    const qsizetype prefixLength = canonicalPrefixLength(line, prefixes);
    return prefixLength > 0 && IsNumberText(textBeforeComma(line.mid(prefixLength)));
}

// The item id of a line: after the canonical prefix the line check accepted, else after the
// first "id=".
QString itemIdOf(const QString &line, const ItemLinkPrefixes &prefixes)
{
    if (const qsizetype prefixLength = canonicalPrefixLength(line, prefixes))
        return textBeforeComma(line.mid(prefixLength));
    const QString idMarker = QStringLiteral("id=");
    return line.contains(Comma) ? TextBetween(line, idMarker, Comma) : textAfter(line, idMarker);
}

// The declared column lengths: longer texts are cut so a single row cannot swell the store.
constexpr qsizetype IdColumnLength = 50;
constexpr qsizetype LinkColumnLength = 1000;
constexpr qsizetype TitleColumnLength = 1000;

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
    QString line = TrimBlanks(original);
    const QString base = TextBetween(line, {}, QStringLiteral("?"));
    if (base.isEmpty())
        return original;

    const QString idMarker = QStringLiteral("id=");
    QString id = TextBetween(line, idMarker, QStringLiteral("&"));
    if (id.isEmpty())
        id = TextBetween(line, idMarker, Comma);
    if (id.isEmpty())
        id = textAfter(line, idMarker);
    if (id.isEmpty())
        return original;

    const QString newLink = base + QStringLiteral("?id=") + id;
    const QString head = textBeforeComma(line);
    if (!head.isEmpty())
        line.replace(head, newLink);
    line.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    return line;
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

    switch (variant) {
    case InsertVariant::A:
        fields.id = itemIdOf(line, prefixes);
        if (!hasComma) {
            fields.link = line;
            break;
        }
        fields.title = TextBetween(line, Comma, Comma);
        if (fields.title.isEmpty())
            fields.title = textAfter(line, Comma);
        {
            const QString rest = textAfter(line, fields.title + Comma);
            fields.price = numberOrZero(textAfter(rest, Comma));
            fields.sales = numberOrZero(TextBetween(rest, {}, Comma));
        }
        fields.link = textBeforeComma(line);
        break;
    case InsertVariant::B:
        fields.id = itemIdOf(line, prefixes);
        if (hasComma) {
            fields.title = textAfter(line, Comma);
            fields.link = textBeforeComma(line);
        } else {
            fields.link = line;
        }
        break;
    case InsertVariant::C:
        fields.id = line.mid(prefixes.mall.size());
        fields.link = line;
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
        ItemLineFields fields = SplitItemLine(line, variant, prefixes);
        fields.id = LeftWhole(fields.id, IdColumnLength);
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
