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

// TextBetween inside a stretch [begin, end) of the page, for stretches whose begin only moves
// forward: the page is searched once however many links it holds.
class SpanBetween
{
public:
    SpanBetween(const QString &text, const QString &start, const QString &end = {})
        : m_text(text), m_start(text, start), m_startSize(start.size()), m_end(text, end),
          m_endSize(end.size())
    {}

    QStringView in(qsizetype begin, qsizetype end)
    {
        if (end <= begin)
            return {};
        const qsizetype found = m_start.indexFrom(begin);
        if (found < 0 || found + m_startSize > end)
            return {};
        const qsizetype content = found + m_startSize;
        if (m_endSize == 0)
            return QStringView(m_text).sliced(content, end - content);
        const qsizetype endPos = m_end.indexFrom(content);
        if (endPos <= content || endPos + m_endSize > end)
            return {};
        return QStringView(m_text).sliced(content, endPos - content);
    }

private:
    const QString &m_text;
    ForwardFinder m_start;
    qsizetype m_startSize;
    ForwardFinder m_end;
    qsizetype m_endSize;
};

QStringView trimmedBlanks(QStringView text)
{
    while (!text.isEmpty() && text.front().unicode() <= 0x20)
        text = text.sliced(1);
    while (!text.isEmpty() && text.back().unicode() <= 0x20)
        text.chop(1);
    return text;
}

// IsNumberText, without copying a long stretch that holds anything but digits and points.
bool isNumberText(QStringView text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    return IsNumberText(text.toString());
}

// Calls found(from, id) for every link of `text`, `from` being the 0-based index right after
// the link marker.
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
        // Only an item id of digits that fits the store makes a link: anything else is markup
        // that happened to sit between the marks, and would reach the list as a junk line.
        const QString id = text.mid(from - 1, idEnd - from);
        if (!id.isEmpty() && id.size() <= ItemIdMaxLength &&
            std::all_of(id.cbegin(), id.cend(),
                        [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
            found(qsizetype(from) - 1, id);
        start = idEnd + 1;
    }
}

// The lines a page adds to the list: each found line the list does not hold yet. It also
// counts the page's links and the items among them that the search had not seen before.
class FoundLines
{
public:
    FoundLines(const QStringList &listLines, QSet<QString> &seenItemIds)
        : m_listCount(int(listLines.size())), m_seenItemIds(seenItemIds)
    {
        for (const QString &line : listLines)
            m_known.insert(line.toCaseFolded());
    }

    void add(const QString &id, const QString &line)
    {
        ++m_links;
        if (!m_seenItemIds.contains(id)) {
            m_seenItemIds.insert(id);
            ++m_newItems;
        }
        if (!m_known.contains(line.toCaseFolded())) {
            m_known.insert(line.toCaseFolded());
            m_lines.append(line);
        }
    }

    // The number of lines the list holds with the new ones.
    int listCount() const { return m_listCount + int(m_lines.size()); }
    const QStringList &lines() const { return m_lines; }
    int links() const { return m_links; }
    int newItems() const { return m_newItems; }

private:
    int m_listCount;
    QSet<QString> &m_seenItemIds;
    QSet<QString> m_known;
    QStringList m_lines;
    int m_links = 0;
    int m_newItems = 0;
};

// Where the anchor that begins at `from` ends: at its "</a>" when that comes before the next
// link; -1 otherwise. An anchor left open would otherwise take the markup of every item after
// it as its title.
qsizetype anchorEnd(ForwardFinder &anchorEnds, ForwardFinder &links, qsizetype from)
{
    const qsizetype end = anchorEnds.indexFrom(from);
    if (end < 0)
        return -1;
    const qsizetype next = links.indexFrom(from);
    return next >= 0 && next < end ? -1 : end;
}

// Whether the list box or the reading back of its text may end a line at `c`: controls (NUL
// among them), the line and paragraph separators and the noncharacters the text document
// uses as frame marks.
bool breaksListLine(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
           (c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe;
}

// A title without its keyword highlight spans, trimmed, on one line: a line break of the
// markup, or any character the list takes for one, would split the item line, and the piece
// after it would be read back as a line of its own.
QString plainTitle(QString title)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    title.replace(QStringLiteral("<span class=H>"), QString());
    title.replace(QStringLiteral("</span>"), QString());
    title.replace(lineBreak, QStringLiteral(" "));
    // Each other such character becomes one blank; a lone surrogate half is left as it is.
    for (QChar &c : title) {
        if (!c.isSurrogate() && breaksListLine(c.unicode()))
            c = QLatin1Char(' ');
    }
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

// The next page, unless the search has gone as far as it sensibly goes: a page that brought no
// item the search had not seen (a shop answering every page with the same items) or the page
// limit ends it with the final prompt over the lines found.
ListingOutcome nextPageOrEnd(const ListingOutcome &outcome, ListingSearchState &state,
                             InsertVariant variant, bool broughtNothing, int listCount)
{
    if (broughtNothing || state.FCurrentPage >= MaxListingPages)
        return finalPrompt(outcome, listCount, variant);
    return nextPage(outcome, state, variant);
}

} // namespace

qsizetype ForwardFinder::indexFrom(qsizetype from)
{
    // Nothing lies between `from` and what the last search found, which started no later.
    if (m_from >= 0 && from >= m_from && (m_found < 0 || m_found >= from))
        return m_found;
    m_from = from;
    m_found = m_text.indexOf(m_marker, from);
    const qsizetype reached = m_found < 0 ? m_text.size() : m_found + m_marker.size();
    m_searched += qMax<qsizetype>(0, reached - from);
    return m_found;
}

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
    FoundLines found(listLines, state.seenItemIds);
    ForwardFinder links(text, markers.link);
    ForwardFinder anchorEnds(text, AnchorEnd);
    SpanBetween afterTarget(text, BlankTarget);
    scanLinks(text, markers, [&](qsizetype from, const QString &id) {
        const qsizetype end = anchorEnd(anchorEnds, links, from);
        const QString title = plainTitle(afterTarget.in(from, end).toString());
        found.add(id, prefixes.shop + id + QLatin1Char(',') + title);
    });

    ListingOutcome outcome;
    outcome.newLines = found.lines();
    outcome.caption = QStringLiteral("正在搜索中...(") + QString::number(found.listCount()) +
                      QLatin1Char('/') + QString::number(state.FTotalItems) + QLatin1Char(')');
    // A page that failed to load holds no link at all; the search goes on past it.
    if (state.FCurrentPage < state.FPageCount)
        return nextPageOrEnd(outcome, state, InsertVariant::B,
                             found.links() > 0 && found.newItems() == 0, found.listCount());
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

    FoundLines found(listLines, state.seenItemIds);
    ForwardFinder links(text, markers.link);
    ForwardFinder anchorEnds(text, AnchorEnd);
    ForwardFinder blockEnds(text, salesEnd);
    SpanBetween afterTarget(text, BlankTarget);
    SpanBetween afterTag(text, QStringLiteral(">"));
    SpanBetween price(text, QStringLiteral("<span class=\"c-price\">"),
                      QStringLiteral("</span></div>"));
    SpanBetween plainPrice(text, QStringLiteral("class=\"c-price\">"), QStringLiteral("</span>"));
    SpanBetween saleNum(text, QStringLiteral("<span class=\"sale-num\">"));
    SpanBetween recentSales(text, QStringLiteral("最近30天售出<em>"));
    scanLinks(text, markers, [&](qsizetype from, const QString &id) {
        const qsizetype titleEnd = anchorEnd(anchorEnds, links, from);
        QString title = afterTarget.in(from, titleEnd).toString();
        if (title.isEmpty())
            title = afterTag.in(from, titleEnd).toString();
        title = plainTitle(title);

        // The sales block; none when its end marker is missing or the type has none.
        const qsizetype blockEnd = salesEnd.isEmpty() ? -1 : blockEnds.indexFrom(from);
        QStringView priceText = trimmedBlanks(price.in(from, blockEnd));
        if (!isNumberText(priceText))
            priceText = trimmedBlanks(plainPrice.in(from, blockEnd));
        const QString itemPrice =
            isNumberText(priceText) ? priceText.toString() : QStringLiteral("0.00");
        QStringView salesText = saleNum.in(from, blockEnd);
        if (!isNumberText(salesText))
            salesText = recentSales.in(from, blockEnd);
        const QString sales = isNumberText(salesText) ? salesText.toString() : QStringLiteral("0");

        found.add(id, linkPrefix + id + QLatin1Char(',') + title + QLatin1Char(',') + sales +
                          QLatin1Char(',') + itemPrice);
    });

    ListingOutcome outcome;
    outcome.newLines = found.lines();
    outcome.caption = QStringLiteral("正在搜索中...(") + QString::number(found.listCount()) +
                      QLatin1Char('/') + QString::number(state.FTotalItems) +
                      QStringLiteral(") 页:") + state.FPageInfo;
    if (state.FTotalItems > 0 && state.FPageCount > 0 && state.FCurrentPage <= state.FPageCount &&
        found.listCount() != state.FTotalItems)
        return nextPageOrEnd(outcome, state, InsertVariant::A, found.newItems() == 0,
                             found.listCount());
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
    FoundLines found(listLines, state.seenItemIds);
    scanLinks(text, markers,
              [&](qsizetype, const QString &id) { found.add(id, prefixes.mall + id); });

    ListingOutcome outcome;
    outcome.newLines = found.lines();
    outcome.caption = QStringLiteral("正在搜索中...(第") + QString::number(state.FCurrentPage) +
                      QStringLiteral("页) 找到:") + QString::number(found.listCount());
    if (state.FCurrentPage < 1)
        return finalPrompt(outcome, found.listCount(), InsertVariant::C);
    return nextPageOrEnd(outcome, state, InsertVariant::C, found.newItems() == 0,
                         found.listCount());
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
