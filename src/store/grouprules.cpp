#include "grouprules.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString Columns =
    QStringLiteral("uGroup,PriceFactor,PriceAdded,PriceRounding,TitleReplace,MaxTitleBytes");

// A decimal text in units of 10^-decimals ("1.2" with 4 decimals is 12 000); nothing when it
// is no number, has more decimals, a sign where none is allowed, or is out of range.
std::optional<qint64> decimalUnits(const QString &text, int decimals, bool signAllowed)
{
    static const QRegularExpression number(QStringLiteral(R"(^([+-]?)(\d*)(?:\.(\d*))?$)"));
    const QRegularExpressionMatch match = number.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString sign = match.captured(1);
    const QString whole = match.captured(2);
    const QString fraction = match.captured(3);
    if ((whole.isEmpty() && fraction.isEmpty()) || fraction.size() > decimals ||
        whole.size() > 12 || (!signAllowed && sign == u"-"))
        return std::nullopt;
    qint64 units = whole.isEmpty() ? 0 : whole.toLongLong();
    for (int i = 0; i < decimals; ++i)
        units = units * 10 + (i < fraction.size() ? fraction.at(i).digitValue() : 0);
    return sign == u"-" ? -units : units;
}

// `units` of 10^-decimals as the seller writes it: no trailing zeros, no point when whole.
QString decimalText(qint64 units, int decimals)
{
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const qint64 magnitude = units < 0 ? -units : units;
    QString text = QString::number(magnitude / scale);
    QString fraction = QStringLiteral("%1").arg(magnitude % scale, decimals, 10, QLatin1Char('0'));
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += u'.' + fraction;
    return units < 0 ? u'-' + text : text;
}

struct ReplacementParse
{
    QList<TitleReplacement> replacements;
    QString errorText;
};

// Blank lines are skipped; a line without "=" or without text before it is an error, and so is
// one that holds what would shift the package's columns, unless `refuseBreakers` is off (rules
// as stored: the title rules leave those characters out).
ReplacementParse parseReplacements(const QString &text, bool refuseBreakers = true)
{
    ReplacementParse parse;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            parse.errorText =
                QStringLiteral(
                    "标题替换第 %1 行缺少\"=\": %2\r\n每行写作 原词=新词, 新词为空即删除原词.")
                    .arg(QString::number(i + 1), line);
            return parse;
        }
        if (equals == 0) {
            parse.errorText = QStringLiteral("标题替换第 %1 行\"=\"前没有要替换的文字.").arg(i + 1);
            return parse;
        }
        if (refuseBreakers && HasPackageBreakers(line)) {
            parse.errorText = QStringLiteral("标题替换第 %1 行含有数据包中不能用的字符"
                                             "(TAB、回车、换行、双引号或{[,]}): %2")
                                  .arg(QString::number(i + 1), line);
            return parse;
        }
        parse.replacements.append({line.left(equals), line.mid(equals + 1)});
    }
    return parse;
}

// A row of TB_GroupRules as rules. A value out of range (a row written by hand) reads as its
// default, and a bad replacement line is skipped, so a run never fails on them.
GroupRules rulesOfRow(const QSqlQuery &query)
{
    GroupRules rules;
    const double factor = query.value(QStringLiteral("PriceFactor")).toDouble();
    if (std::isfinite(factor) && factor > 0 && factor * 10000 <= double(MaxFactorTenThousandths))
        rules.factorTenThousandths = std::max<qint64>(1, std::llround(factor * 10000));
    const double added = query.value(QStringLiteral("PriceAdded")).toDouble();
    if (std::isfinite(added) && std::abs(added * 100) <= double(MaxAddedCents))
        rules.addedCents = std::llround(added * 100);
    const int rounding = query.value(QStringLiteral("PriceRounding")).toInt();
    if (rounding >= int(PriceRounding::None) && rounding <= int(PriceRounding::NinetyNine))
        rules.rounding = PriceRounding(rounding);
    for (const QString &line :
         query.value(QStringLiteral("TitleReplace")).toString().split(u'\n')) {
        const ReplacementParse parse = parseReplacements(line, false);
        rules.titleReplacements.append(parse.replacements);
    }
    rules.maxTitleBytes = std::max(0, query.value(QStringLiteral("MaxTitleBytes")).toInt());
    return rules;
}

StoreResult<GroupRules> loadOne(QSqlDatabase db, const QString &statement, qint64 key)
{
    StoreResult<GroupRules> result;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(statement);
    query.addBindValue(key);
    if (!query.exec()) {
        result.errorText = query.lastError().text();
        return result;
    }
    if (query.next())
        result.value = rulesOfRow(query);
    return result;
}

} // namespace

bool HasPackageBreakers(const QString &text)
{
    return text.contains(u'\t') || text.contains(u'\r') || text.contains(u'\n') ||
           text.contains(u'"') || text.contains(QStringLiteral("{[,]}"));
}

QString WithoutPackageBreakers(const QString &text)
{
    if (!HasPackageBreakers(text))
        return text;
    QString clean = text;
    // The marker first: its characters are harmless alone.
    clean.remove(QStringLiteral("{[,]}"));
    clean.remove(u'\t');
    clean.remove(u'\r');
    clean.remove(u'\n');
    clean.remove(u'"');
    return clean;
}

QString ReplacementLines(const QList<TitleReplacement> &replacements)
{
    QStringList lines;
    for (const TitleReplacement &replacement : replacements)
        lines.append(replacement.from + u'=' + replacement.to);
    return lines.join(u'\n');
}

GroupRulesTexts TextsOfGroupRules(const GroupRules &rules)
{
    GroupRulesTexts texts;
    texts.factor = decimalText(rules.factorTenThousandths, 4);
    texts.added = decimalText(rules.addedCents, 2);
    texts.rounding = int(rules.rounding);
    texts.replacements = ReplacementLines(rules.titleReplacements);
    texts.maxTitleBytes = QString::number(rules.maxTitleBytes);
    return texts;
}

GroupRulesFromTexts GroupRulesOfTexts(const GroupRulesTexts &texts)
{
    GroupRulesFromTexts result;
    const std::optional<qint64> factor = decimalUnits(texts.factor, 4, false);
    if (!factor || *factor <= 0 || *factor > MaxFactorTenThousandths) {
        result.errorText =
            QStringLiteral("价格系数须是大于0、不超过1000的数字,最多四位小数: ") + texts.factor;
        return result;
    }
    const std::optional<qint64> added = decimalUnits(texts.added, 2, true);
    if (!added || *added > MaxAddedCents || *added < -MaxAddedCents) {
        result.errorText =
            QStringLiteral("加价须是不超过1000000元的数字,最多两位小数(减价时前加\"-\"): ") +
            texts.added;
        return result;
    }
    if (texts.rounding < int(PriceRounding::None) ||
        texts.rounding > int(PriceRounding::NinetyNine)) {
        result.errorText = QStringLiteral("请选择价格取整方式.");
        return result;
    }
    ReplacementParse replacements = parseReplacements(texts.replacements);
    if (!replacements.errorText.isEmpty()) {
        result.errorText = replacements.errorText;
        return result;
    }
    const std::optional<qint64> maxBytes = decimalUnits(texts.maxTitleBytes, 0, false);
    if (!maxBytes || *maxBytes > 100000) {
        result.errorText =
            QStringLiteral("标题最大字节数须是0到100000的整数(0为不限): ") + texts.maxTitleBytes;
        return result;
    }
    result.rules.factorTenThousandths = *factor;
    result.rules.addedCents = *added;
    result.rules.rounding = PriceRounding(texts.rounding);
    result.rules.titleReplacements = std::move(replacements.replacements);
    result.rules.maxTitleBytes = int(*maxBytes);
    return result;
}

StoreResult<GroupRules> LoadGroupRules(QSqlDatabase db, qint64 group)
{
    return loadOne(db, QStringLiteral("select * from TB_GroupRules where uGroup=?"), group);
}

StoreResult<GroupRules> LoadRulesOfRow(QSqlDatabase db, qint64 rowUniqid)
{
    return loadOne(db,
                   QStringLiteral("select r.* from TB_URL u\r\n"
                                  "join TB_GroupRules r on r.uGroup=u.uGroup\r\n"
                                  "where u.Uniqid=?"),
                   rowUniqid);
}

StoreResult<QHash<qint64, GroupRules>> LoadAllGroupRules(QSqlDatabase db)
{
    StoreResult<QHash<qint64, GroupRules>> result;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select * from TB_GroupRules"))) {
        result.errorText = query.lastError().text();
        return result;
    }
    while (query.next())
        result.value.insert(query.value(QStringLiteral("uGroup")).toLongLong(), rulesOfRow(query));
    return result;
}

QString SaveGroupRules(QSqlDatabase db, qint64 group, const GroupRules &rules)
{
    QSqlQuery query(db);
    if (rules.isEmpty()) {
        query.prepare(QStringLiteral("delete from TB_GroupRules where uGroup=?"));
        query.addBindValue(group);
    } else {
        query.prepare(QStringLiteral("insert or replace into TB_GroupRules(") + Columns +
                      QStringLiteral(")\r\nselect ?,?,?,?,?,?"));
        query.addBindValue(group);
        query.addBindValue(double(rules.factorTenThousandths) / 10000);
        query.addBindValue(double(rules.addedCents) / 100);
        query.addBindValue(int(rules.rounding));
        query.addBindValue(ReplacementLines(rules.titleReplacements));
        query.addBindValue(rules.maxTitleBytes);
    }
    if (!query.exec())
        return query.lastError().text();
    return {};
}
