// The listing parsers on a shop's page, for a search that starts and one that is under way.
#include "fuzzsupport.h"
#include "sources/listingparsers.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QSet>

#include <algorithm>

namespace {

using Parser = ListingOutcome (*)(const QString &, ListingSearchState &, const QStringList &,
                                  const AppSettings &, bool);

ListingOutcome parseOld(const QString &page, ListingSearchState &state, const QStringList &lines,
                        const AppSettings &settings, bool)
{
    return ProcessURL_HTML_OLD(page, state, lines, settings);
}

ListingOutcome parseStandard(const QString &page, ListingSearchState &state,
                             const QStringList &lines, const AppSettings &settings, bool)
{
    return ProcessURL_HTML(page, state, lines, settings);
}

// Whether the list box, or the reading back of its text, may end a line at `c`.
bool breaksListLine(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 ||
           (u >= 0xfdd0 && u <= 0xfdef) || u >= 0xfffe;
}

void checkOutcome(const ListingOutcome &outcome, const ListingSearchState &state,
                  const QStringList &listLines)
{
    static const ItemLinkPrefixes prefixes =
        ItemLinkPrefixes::fromHosts(AppSettings().TaobaoItemHost, AppSettings().TmallItemHost);
    // Every line found is one line of the list, and an item line the insert accepts.
    for (const QString &line : outcome.newLines) {
        FUZZ_CHECK(std::none_of(line.cbegin(), line.cend(), breaksListLine), line);
        FUZZ_CHECK(CheckItemLines({line}, prefixes).isEmpty(), line);
    }
    // No search goes beyond the page limit, whatever the page reports.
    if (outcome.step == ListingStep::NextPage)
        FUZZ_CHECK(state.FCurrentPage <= MaxListingPages, QString::number(state.FCurrentPage));
    // A line the list holds already, in any letter case, is not added again.
    QSet<QString> known;
    for (const QString &line : listLines)
        known.insert(line.toCaseFolded());
    for (const QString &line : outcome.newLines) {
        FUZZ_CHECK(!known.contains(line.toCaseFolded()), line);
        known.insert(line.toCaseFolded());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AppSettings settings;

    FuzzedDataProvider input(data, size);
    const int shopType = input.ConsumeIntegralInRange<int>(ShopTypeNone, ShopTypeMallFlagship);
    const bool https = input.ConsumeBool();
    const bool lowered = input.ConsumeBool();
    ListingSearchState midSearch;
    midSearch.shopType = shopType;
    midSearch.FTotalItems = input.ConsumeIntegralInRange<int>(0, 100000);
    midSearch.FPageCount = input.ConsumeIntegralInRange<int>(0, 2000);
    midSearch.FCurrentPage = input.ConsumeIntegralInRange<int>(0, 1200);
    midSearch.FPageInfo = QStringLiteral("2/9");
    midSearch.seenItemIds = {QStringLiteral("1001"), QStringLiteral("1002")};
    const QStringList listLines{QStringLiteral("http://item.taobao.com/item.htm?id=1001,T,1,2.00"),
                                QStringLiteral("HTTP://DETAIL.TMALL.COM/ITEM.HTM?ID=1002")};

    QString page = Utf8Text(input.ConsumeRemainingBytesAsString());
    // The browser path hands the mall flagship parser its document in lower case.
    if (lowered)
        page = LowerAsciiLetters(page);

    const Parser parsers[] = {parseOld, parseStandard, ProcessURL_HTML2_New, ParseListingPage};
    for (const Parser parse : parsers) {
        ListingSearchState fresh;
        fresh.shopType = shopType;
        const ListingOutcome first = parse(page, fresh, {}, settings, https);
        checkOutcome(first, fresh, {});

        ListingSearchState state = midSearch;
        checkOutcome(parse(page, state, listLines, settings, https), state, listLines);

        // The lines of the first reading are all known to a second one.
        ListingSearchState again;
        again.shopType = shopType;
        checkOutcome(parse(page, again, first.newLines, settings, https), again, first.newLines);
    }
    return 0;
}
