#include "itemlinks.h"

#include "support/textroutines.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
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

// The http(s) links of a pasted line, read for the one item they name. Only hosts of the two
// domains count, matched by whole labels: a name that merely contains a domain, or carries
// one as its user name, belongs to someone else.
class PageLinks
{
public:
    PageLinks(const QString &line, const ItemLinkPrefixes &prefixes)
        : m_line(line), m_shopDomain(prefixes.shopDomain.toLower()),
          m_mallDomain(prefixes.mallDomain.toLower()), m_prefixes(prefixes)
    {
        read();
    }

    // The canonical link of the one item the line names; empty when it names none, more
    // than one, or holds a link the correction does not trust.
    [[nodiscard]] QString canonical() const { return m_refused ? QString() : m_canonical; }
    // Whether the line's one link is its whole first field, the fields after it being kept.
    [[nodiscard]] bool linkIsFirstField() const
    {
        return m_links == 1 && m_firstBegin == 0 && m_firstEnd == textBeforeComma(m_line).size();
    }

private:
    // Share text ends a link at blanks, at any letter beyond ASCII ("「", "。") and at
    // punctuation that no item link holds; a comma ends the link field of an item line.
    static bool isLinkChar(QChar c)
    {
        const char16_t u = c.unicode();
        return u > 0x20 && u < 0x7f && !QStringView(u"\"'<>()[]{}|\\^`,").contains(c);
    }

    bool endsInsideANumber(qsizetype end) const
    {
        if (end >= m_line.size() || !isAsciiDigits(QStringView(m_line).sliced(end - 1, 1)))
            return false;
        const QChar next = m_line.at(end);
        return next.isDigit() ||
               (next.isSpace() && end + 1 < m_line.size() && m_line.at(end + 1).isDigit());
    }

    static bool isSchemeChar(QChar c)
    {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               u == '+' || u == '-' || u == '.';
    }

    static bool isAsciiDigits(QStringView text)
    {
        if (text.isEmpty() || text.size() > ItemIdMaxLength)
            return false;
        return std::all_of(text.begin(), text.end(),
                           [](QChar c) { return c >= u'0' && c <= u'9'; });
    }

    static bool isHostName(QStringView host)
    {
        if (host.isEmpty() || host.startsWith(u'.') || host.endsWith(u'.') || host.contains(u".."))
            return false;
        return std::all_of(host.begin(), host.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        });
    }

    static bool isWithin(const QString &host, const QString &domain)
    {
        return !domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain));
    }

    void read()
    {
        qsizetype from = 0;
        while (!m_refused) {
            const qsizetype mark = m_line.indexOf(QLatin1String("://"), from);
            if (mark < 0)
                return;
            qsizetype begin = mark;
            while (begin > from && isSchemeChar(m_line.at(begin - 1)))
                --begin;
            qsizetype end = mark + 3;
            while (end < m_line.size() && isLinkChar(m_line.at(end)))
                ++end;
            // A link that stops in the middle of a number (a full-width digit typed in, a line
            // wrapped by a chat app) would give the first part of the id as another item.
            if (endsInsideANumber(end))
                return refuse();
            readLink(begin, mark, end);
            from = end;
        }
    }

    void readLink(qsizetype begin, qsizetype mark, qsizetype end)
    {
        const QStringView scheme = QStringView(m_line).sliced(begin, mark - begin);
        if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
            scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            return refuse();
        if (++m_links == 1) {
            m_firstBegin = begin;
            m_firstEnd = end;
        }

        QStringView rest = QStringView(m_line).sliced(mark + 3, end - mark - 3);
        if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
            rest = rest.left(hash);
        qsizetype authorityEnd = 0;
        while (authorityEnd < rest.size() && rest.at(authorityEnd) != u'/' &&
               rest.at(authorityEnd) != u'?')
            ++authorityEnd;
        const QStringView authority = rest.left(authorityEnd);
        if (authority.contains(u'@'))
            return refuse();
        QStringView hostPart = authority;
        if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
            const QStringView port = authority.sliced(colon + 1);
            if (port.isEmpty() || !std::all_of(port.begin(), port.end(),
                                               [](QChar c) { return c >= u'0' && c <= u'9'; }))
                return refuse();
            hostPart = authority.left(colon);
        }
        const QString host = hostPart.toString().toLower();
        if (!isHostName(host))
            return refuse();
        const bool mall = isWithin(host, m_mallDomain);
        if (!mall && !isWithin(host, m_shopDomain))
            return refuse();
        const QString &prefix = mall ? m_prefixes.mall : m_prefixes.shop;

        const QStringView afterHost = rest.sliced(authorityEnd);
        const qsizetype question = afterHost.indexOf(u'?');
        const QStringView path = question < 0 ? afterHost : afterHost.left(question);
        // The world site names its items in the path.
        if (!mall && host == QLatin1String("world.") + m_shopDomain &&
            path.startsWith(QLatin1String("/item/")) && path.endsWith(QLatin1String(".htm"))) {
            const QStringView id = path.sliced(6, path.size() - 6 - 4);
            if (!isAsciiDigits(id))
                return refuse();
            take(prefix + id.toString());
        }
        if (question < 0)
            return;
        for (const QStringView parameter : afterHost.sliced(question + 1).tokenize(u'&')) {
            const qsizetype equals = parameter.indexOf(u'=');
            if (equals < 0 ||
                parameter.left(equals).compare(QLatin1String("id"), Qt::CaseInsensitive) != 0)
                continue;
            const QStringView id = parameter.sliced(equals + 1);
            if (!isAsciiDigits(id))
                return refuse();
            take(prefix + id.toString());
        }
    }

    void take(const QString &canonical)
    {
        if (m_canonical.isEmpty())
            m_canonical = canonical;
        else if (m_canonical != canonical)
            refuse();
    }

    void refuse() { m_refused = true; }

    const QString &m_line;
    const QString m_shopDomain;
    const QString m_mallDomain;
    const ItemLinkPrefixes &m_prefixes;
    QString m_canonical;
    bool m_refused = false;
    int m_links = 0;
    qsizetype m_firstBegin = -1;
    qsizetype m_firstEnd = -1;
};

// The line as the canonical link of the one item its links name; empty when there is none.
QString pageItemLine(const QString &line, const ItemLinkPrefixes &prefixes)
{
    const PageLinks links(line, prefixes);
    const QString canonical = links.canonical();
    if (canonical.isEmpty() || !links.linkIsFirstField())
        return canonical;
    QString rest = line.mid(textBeforeComma(line).size());
    rest.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    return canonical + rest;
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
    const AppSettings builtIn;
    return {QStringLiteral("http://") + taobaoItemHost + QStringLiteral("/item.htm?id="),
            QStringLiteral("http://") + tmallItemHost + QStringLiteral("/item.htm?id="),
            builtIn.TaobaoDomain, builtIn.TmallDomain};
}

ItemLinkPrefixes ItemLinkPrefixes::fromSettings(const AppSettings &settings)
{
    ItemLinkPrefixes prefixes = fromHosts(settings.TaobaoItemHost, settings.TmallItemHost);
    prefixes.shopDomain = settings.TaobaoDomain;
    prefixes.mallDomain = settings.TmallDomain;
    return prefixes;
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
        if (trimmed.isEmpty() || isGoodLine(trimmed, prefixes)) {
            corrected.append(candidate);
            continue;
        }
        // Phone, international and world pages, and share text around one of them.
        const QString page = pageItemLine(TrimBlanks(line), prefixes);
        corrected.append(!page.isEmpty() && isGoodLine(page, prefixes) ? page : line);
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

QString InsertedRowsMessage(const InsertResult &result)
{
    return QStringLiteral("已添加 %1 个, 跳过已有 %2 个.").arg(result.inserted).arg(result.skipped);
}

QString InsertProgressCaption(int index, int count)
{
    return QStringLiteral("正在添加至下载源...(%1/%2)").arg(index).arg(count);
}

SourceLineWriter::SourceLineWriter(QSqlDatabase db, InsertVariant variant, int tag, int group,
                                   const ItemLinkPrefixes &prefixes)
    : m_duplicateTest(db), m_insert(db), m_variant(variant), m_tag(tag), m_group(group),
      m_prefixes(prefixes)
{
    if (!m_duplicateTest.prepare(
            QStringLiteral("select count(*) from TB_URL where num_iid=?\r\nand tag=?")))
        m_errorText = m_duplicateTest.lastError().text();
    else if (!m_insert.prepare(QLatin1String(insertHead(variant))))
        m_errorText = m_insert.lastError().text();
}

bool SourceLineWriter::write(const QString &original, InsertResult &result)
{
    if (!m_errorText.isEmpty()) {
        result.errorText = m_errorText;
        return false;
    }
    const QString line = TrimBlanks(original);
    if (line.isEmpty())
        return true;
    // Every line passes the check of pasted lines, also those a search added: a list read
    // back may hold more lines than were put in.
    if (!isGoodLine(line, m_prefixes)) {
        ++result.refused;
        return true;
    }
    ItemLineFields fields = SplitItemLine(line, m_variant, m_prefixes);
    fields.link = LeftWhole(fields.link, LinkColumnLength);
    fields.title = LeftWhole(fields.title, TitleColumnLength);

    m_duplicateTest.addBindValue(fields.id);
    m_duplicateTest.addBindValue(m_tag);
    if (!m_duplicateTest.exec() || !m_duplicateTest.next()) {
        result.errorText = m_duplicateTest.lastError().text();
        return false;
    }
    const bool stored = m_duplicateTest.value(0).toInt() != 0;
    m_duplicateTest.finish();
    if (stored) {
        ++result.skipped;
        return true;
    }

    m_insert.addBindValue(m_tag);
    m_insert.addBindValue(m_group);
    m_insert.addBindValue(fields.id);
    m_insert.addBindValue(fields.link);
    if (m_variant != InsertVariant::C)
        m_insert.addBindValue(fields.title.isNull() ? QStringLiteral("") : fields.title);
    if (m_variant == InsertVariant::A) {
        m_insert.addBindValue(salesValue(fields.sales));
        m_insert.addBindValue(priceValue(fields.price));
    }
    if (!m_insert.exec()) {
        result.errorText = m_insert.lastError().text();
        return false;
    }
    ++result.inserted;
    return true;
}

InsertResult InsertSourceLines(QSqlDatabase db, const QStringList &lines, InsertVariant variant,
                               int tag, int group, const ItemLinkPrefixes &prefixes,
                               const std::function<void(int, int)> &progress)
{
    InsertResult result;
    SourceLineWriter writer(db, variant, tag, group, prefixes);
    if (!writer.errorText().isEmpty()) {
        result.errorText = writer.errorText();
        return result;
    }
    const int count = int(lines.size());
    for (int i = 0; i < count; ++i) {
        if (progress)
            progress(i + 1, count);
        if (!writer.write(lines.at(i), result))
            return result;
    }
    return result;
}

SourceLineInsertion::SourceLineInsertion(QSqlDatabase db, const QStringList &lines,
                                         InsertVariant variant, int tag, int group,
                                         const ItemLinkPrefixes &prefixes, QObject *parent)
    : QObject(parent), m_lines(lines), m_writer(db, variant, tag, group, prefixes)
{
    m_step.setSingleShot(true);
    m_step.setInterval(0);
    connect(&m_step, &QTimer::timeout, this, &SourceLineInsertion::step);
}

void SourceLineInsertion::start()
{
    if (m_running || m_finished)
        return;
    m_running = true;
    m_step.start();
}

void SourceLineInsertion::step()
{
    QElapsedTimer slice;
    slice.start();
    const int count = int(m_lines.size());
    // A slice of lines at a time: the window repaints and answers between slices.
    while (m_next < count) {
        if (!m_writer.write(m_lines.at(m_next), m_result)) {
            emit progress(m_next + 1, count);
            finish();
            return;
        }
        ++m_next;
        if (slice.elapsed() >= SliceMs)
            break;
    }
    if (count > 0)
        emit progress(m_next, count);
    if (m_next < count)
        m_step.start();
    else
        finish();
}

void SourceLineInsertion::finish()
{
    m_running = false;
    m_finished = true;
    emit finished();
}

StoreResult<qint64> GroupNumber(QSqlDatabase db, const QString &name)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select uniqid from tb_groups where groupname=?"));
    query.addBindValue(name);
    if (!query.exec())
        return {0, query.lastError().text()};
    return {query.next() ? query.value(0).toLongLong() : 0, {}};
}
