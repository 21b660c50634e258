#include "listingparsers.h"

#include "support/textroutines.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QString ItemPath = QStringLiteral("/item.htm?id=");
const QString AnchorEnd = QStringLiteral("</a>");
const QString BlankTarget = QStringLiteral("target=\"_blank\">");
const QString NoResultHint = QStringLiteral("\r\n（友情提示：请注意检查选择店铺类型是否正确）");

// The search for a page's links: the link marker and the text that ends the item id.
struct LinkMarkers
{
    QString link;
    QString idEnd;
};

// The text of `text` from the 1-based position `from` up to the next `end`; empty when `end`
// does not follow.
QString textUpTo(const QString &text, int from, const QString &end)
{
    const int endPos = PosFrom(end, text, from);
    return endPos == 0 ? QString() : text.mid(from - 1, endPos - from);
}

// Calls found(from, id) for every link of `text`, `from` being the 1-based position right
// after the link marker.
template <typename Found>
void scanLinks(const QString &text, const LinkMarkers &markers, Found found)
{
    int start = 1;
    for (;;) {
        const int linkPos = PosFrom(markers.link, text, start);
        if (linkPos == 0)
            return;
        const int from = linkPos + int(markers.link.size());
        const int idEnd = PosFrom(markers.idEnd, text, from);
        // Without an id end the rest of the page holds no whole link either.
        if (idEnd == 0)
            return;
        // Only an item id of digits makes a link: anything else is markup that happened to sit
        // between the marks, and would reach the list and the store as a junk line.
        const QString id = text.mid(from - 1, idEnd - from);
        if (!id.isEmpty() && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            }))
            found(from, id);
        start = idEnd + 1;
    }
}

// The lines a page adds to the list: each found line the list does not hold yet.
class FoundLines
{
public:
    explicit FoundLines(const QStringList &listLines) : m_listCount(int(listLines.size()))
    {
        for (const QString &line : listLines)
            m_known.insert(line.toCaseFolded());
    }

    void add(const QString &line)
    {
        if (!m_known.contains(line.toCaseFolded())) {
            m_known.insert(line.toCaseFolded());
            m_lines.append(line);
        }
    }

    // The number of lines the list holds with the new ones.
    int listCount() const { return m_listCount + int(m_lines.size()); }
    const QStringList &lines() const { return m_lines; }

private:
    int m_listCount;
    QSet<QString> m_known;
    QStringList m_lines;
};

// A title without its keyword highlight spans, trimmed, on one line: a line break of the
// markup would split the item line in two.
QString plainTitle(QString title)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    title.replace(QStringLiteral("<span class=H>"), QString());
    title.replace(QStringLiteral("</span>"), QString());
    title.replace(lineBreak, QStringLiteral(" "));
    return TrimBlanks(title);
}

// The text between `start` and `end` where either may be written in any of the given forms;
// the first start on the page counts, then the nearest end after it.
QString textBetweenAny(const QString &text, const QStringList &starts, const QStringList &ends)
{
    qsizetype startPos = -1;
    qsizetype content = -1;
    for (const QString &start : starts) {
        const qsizetype found = text.indexOf(start);
        if (found >= 0 && (startPos < 0 || found < startPos)) {
            startPos = found;
            content = found + start.size();
        }
    }
    if (startPos < 0)
        return {};
    qsizetype endPos = -1;
    for (const QString &end : ends) {
        const qsizetype found = text.indexOf(end, content);
        if (found >= 0 && (endPos < 0 || found < endPos))
            endPos = found;
    }
    return endPos <= content ? QString() : text.mid(content, endPos - content);
}

// A class attribute as the browser writes it back (quoted) and as older engines left a
// simple value (bare).
QStringList classForms(const QString &element, const QString &className)
{
    return {QLatin1Char('<') + element + QStringLiteral(" class=\"") + className +
                QStringLiteral("\">"),
            QLatin1Char('<') + element + QStringLiteral(" class=") + className + QLatin1Char('>')};
}

// A count or page number of the page. Anything but a plain whole number is an error that
// ends the search, as the page is not the listing it claims to be.
bool toWholeNumber(const QString &text, int &value, QString &error)
{
    bool ok = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (ok)
        value = text.toInt(&ok);
    if (!ok)
        error = QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value\r\n");
    return ok;
}

ListingOutcome errorOutcome(const QString &error)
{
    ListingOutcome outcome;
    outcome.step = ListingStep::Error;
    outcome.message = error;
    return outcome;
}

ListingOutcome noResult(const QString &message)
{
    ListingOutcome outcome;
    outcome.step = ListingStep::NoResult;
    outcome.message = message;
    return outcome;
}

ListingOutcome finalPrompt(ListingOutcome outcome, int count, InsertVariant variant)
{
    outcome.step = ListingStep::FinalPrompt;
    outcome.message = FinalPromptQuestion(count);
    outcome.variant = variant;
    return outcome;
}

ListingOutcome nextPage(ListingOutcome outcome, ListingSearchState &state, InsertVariant variant)
{
    ++state.FCurrentPage;
    outcome.step = ListingStep::NextPage;
    outcome.variant = variant;
    return outcome;
}

} // namespace

QString FinalPromptQuestion(int count)
{
    return QStringLiteral("完成搜索,共搜索到 ") + QString::number(count) +
           QStringLiteral(" 个符合条件的商品.是否马上加入下载源?");
}

ListingOutcome ProcessURL_HTML_OLD(const QString &page, ListingSearchState &state,
                                   const QStringList &listLines, const AppSettings &settings)
{
    const QString text = TextBetween(page, QStringLiteral("<span>显示：</span>"),
                                     QStringLiteral("<div class=\"page-bottom\">"));
    if (state.FTotalItems == 0) {
        QString count = TextBetween(text, QStringLiteral("(共 "), QStringLiteral(" 个宝贝)"));
        if (count.isEmpty())
            count = QStringLiteral("0");
        QString error;
        if (!toWholeNumber(count, state.FTotalItems, error))
            return errorOutcome(error);
        constexpr int ItemsPerPage = 20;
        state.FPageCount =
            state.FTotalItems / ItemsPerPage + (state.FTotalItems % ItemsPerPage ? 1 : 0);
        state.FCurrentPage = 1;
    }
    if (state.FTotalItems == 0)
        return noResult(QStringLiteral("完成搜索.共搜索到 0 个符合条件的商品.") + NoResultHint);

    const ItemLinkPrefixes prefixes =
        ItemLinkPrefixes::fromHosts(settings.TaobaoItemHost, settings.TmallItemHost);
    const LinkMarkers markers{QStringLiteral("<a target=\"_blank\" href=\"http://") +
                                  settings.TaobaoItemHost + ItemPath,
                              QStringLiteral("\"")};
    FoundLines found(listLines);
    scanLinks(text, markers, [&](int from, const QString &id) {
        const QString anchor = textUpTo(text, from, AnchorEnd);
        const QString title = plainTitle(TextBetween(anchor, BlankTarget, {}));
        found.add(prefixes.shop + id + QLatin1Char(',') + title);
    });

    ListingOutcome outcome;
    outcome.newLines = found.lines();
    outcome.caption = QStringLiteral("正在搜索中...(") + QString::number(found.listCount()) +
                      QLatin1Char('/') + QString::number(state.FTotalItems) + QLatin1Char(')');
    if (state.FCurrentPage < state.FPageCount)
        return nextPage(outcome, state, InsertVariant::B);
    return finalPrompt(outcome, state.FTotalItems, InsertVariant::B);
}

ListingOutcome ProcessURL_HTML(const QString &page, ListingSearchState &state,
                               const QStringList &listLines, const AppSettings &settings)
{
    const QString start = QStringLiteral("展开或者收缩");
    QString text = TextBetween(page, start, QStringLiteral("<form id=\"J_Pagination\""));
    if (text.isEmpty())
        text = TextBetween(page, start, QStringLiteral("class=\"J_SearchAsync next\""));
    if (text.isEmpty())
        text = TextBetween(page, start, QStringLiteral("<a class=\"disable\">下一页</a>"));

    state.FPageInfo =
        TextBetween(text, QStringLiteral("<span class=\"page-info\">"), QStringLiteral("</span>"));
    if (state.FTotalItems == 0) {
        QString total = TrimBlanks(TextBetween(text, QStringLiteral("共搜索到<span>"),
                                               QStringLiteral("</span>个符合条件的商品")));
        if (total.isEmpty())
            total = QStringLiteral("0");
        QString pages = TextBetween(state.FPageInfo, QStringLiteral("/"), {});
        if (!state.FPageInfo.contains(QLatin1Char('/')))
            pages = state.FPageInfo;
        if (pages.isEmpty())
            pages = QStringLiteral("1");
        QString error;
        if (!toWholeNumber(total, state.FTotalItems, error) ||
            !toWholeNumber(pages, state.FPageCount, error))
            return errorOutcome(error);
        state.FCurrentPage = 1;
    }
    if (state.FTotalItems == 0)
        return noResult(QStringLiteral("完成搜索,共搜索到 0 个符合条件的商品.") + NoResultHint);

    const ItemLinkPrefixes prefixes =
        ItemLinkPrefixes::fromHosts(settings.TaobaoItemHost, settings.TmallItemHost);
    LinkMarkers markers;
    QString salesEnd;
    QString linkPrefix = prefixes.shop;
    switch (state.shopType) {
    case ShopTypeMall:
        markers = {QStringLiteral("<a target=\"_blank\" href=\"http://") + settings.TmallItemHost +
                       ItemPath,
                   QStringLiteral("&")};
        linkPrefix = prefixes.mall;
        break;
    case ShopTypeNewStandard:
        markers = {QStringLiteral("<a class=\"item-name\" href=\"//") + settings.TaobaoItemHost +
                       ItemPath,
                   QStringLiteral("\"")};
        salesEnd = QStringLiteral("</span>件</div>");
        break;
    default:
        markers = {QStringLiteral("<a target=\"_blank\" href=\"http://") + settings.TaobaoItemHost +
                       ItemPath,
                   QStringLiteral("&")};
        salesEnd = QStringLiteral("</em>件");
        break;
    }
    if (!text.contains(markers.link))
        return noResult(QStringLiteral(".完成搜索,共搜索到 0 个符合条件的商品.") + NoResultHint);

    FoundLines found(listLines);
    scanLinks(text, markers, [&](int from, const QString &id) {
        const QString anchor = textUpTo(text, from, AnchorEnd);
        QString title = TextBetween(anchor, BlankTarget, {});
        if (title.isEmpty())
            title = TextBetween(anchor, QStringLiteral(">"), {});
        title = plainTitle(title);

        const QString block = salesEnd.isEmpty() ? QString() : textUpTo(text, from, salesEnd);
        QString price = TrimBlanks(TextBetween(block, QStringLiteral("<span class=\"c-price\">"),
                                               QStringLiteral("</span></div>")));
        if (!IsNumberText(price))
            price = TrimBlanks(TextBetween(block, QStringLiteral("class=\"c-price\">"),
                                           QStringLiteral("</span>")));
        if (!IsNumberText(price))
            price = QStringLiteral("0.00");
        QString sales = TextBetween(block, QStringLiteral("<span class=\"sale-num\">"), {});
        if (!IsNumberText(sales))
            sales = TextBetween(block, QStringLiteral("最近30天售出<em>"), {});
        if (!IsNumberText(sales))
            sales = QStringLiteral("0");

        found.add(linkPrefix + id + QLatin1Char(',') + title + QLatin1Char(',') + sales +
                  QLatin1Char(',') + price);
    });

    ListingOutcome outcome;
    outcome.newLines = found.lines();
    outcome.caption = QStringLiteral("正在搜索中...(") + QString::number(found.listCount()) +
                      QLatin1Char('/') + QString::number(state.FTotalItems) +
                      QStringLiteral(") 页:") + state.FPageInfo;
    if (state.FTotalItems > 0 && state.FPageCount > 0 && state.FCurrentPage <= state.FPageCount &&
        found.listCount() != state.FTotalItems)
        return nextPage(outcome, state, InsertVariant::A);
    return finalPrompt(outcome, state.FTotalItems, InsertVariant::A);
}

ListingOutcome ProcessURL_HTML2_New(const QString &page, ListingSearchState &state,
                                    const QStringList &listLines, const AppSettings &settings,
                                    bool https)
{
    const QString lowered = LowerAsciiLetters(page);
    const QString itemHost = settings.TmallItemHost.toLower();
    const LinkMarkers markers{QStringLiteral("href=\"") +
                                  (https ? QStringLiteral("https://") : QStringLiteral("http://")) +
                                  itemHost + ItemPath,
                              QStringLiteral("&")};

    const QString current =
        textBetweenAny(lowered, classForms(QStringLiteral("a"), QStringLiteral("page-cur")),
                       {QStringLiteral("</a>")});
    const QString text =
        textBetweenAny(lowered, {QStringLiteral("展开或者收缩")},
                       classForms(QStringLiteral("div"), QStringLiteral("pagination")));
    const int requested = state.FCurrentPage;
    if (IsNumberText(current)) {
        QString error;
        if (!toWholeNumber(current, state.FCurrentPage, error))
            return errorOutcome(error);
        // A shop that answers a page beyond its last with an earlier one would be asked for
        // ever: that page ends the search as a page without the mark does.
        if (requested > 0 && state.FCurrentPage < requested)
            state.FCurrentPage = -1;
    } else {
        state.FCurrentPage = -1;
    }

    const ItemLinkPrefixes prefixes =
        ItemLinkPrefixes::fromHosts(settings.TaobaoItemHost, settings.TmallItemHost);
    FoundLines found(listLines);
    scanLinks(text, markers, [&](int, const QString &id) { found.add(prefixes.mall + id); });

    ListingOutcome outcome;
    outcome.newLines = found.lines();
    outcome.caption = QStringLiteral("正在搜索中...(第") + QString::number(state.FCurrentPage) +
                      QStringLiteral("页) 找到:") + QString::number(found.listCount());
    if (state.FCurrentPage < 1)
        return finalPrompt(outcome, found.listCount(), InsertVariant::C);
    return nextPage(outcome, state, InsertVariant::C);
}

ListingOutcome ParseListingPage(const QString &page, ListingSearchState &state,
                                const QStringList &listLines, const AppSettings &settings,
                                bool https)
{
    switch (state.shopType) {
    case ShopTypeOld:
        return ProcessURL_HTML_OLD(page, state, listLines, settings);
    case ShopTypeMallFlagship:
        return ProcessURL_HTML2_New(page, state, listLines, settings, https);
    default:
        return ProcessURL_HTML(page, state, listLines, settings);
    }
}

QString LowerAsciiLetters(const QString &text)
{
    QString lowered = text;
    for (QChar &c : lowered) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return lowered;
}
