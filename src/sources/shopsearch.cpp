/*
 * Turns a typed shop address and keyword into listing requests, then runs a page-by-page search
 * over them. CheckShopSearch validates and rebuilds the address, and the GetFormat functions build
 * each shop type's address and form data. ListingSearchState carries the search number, page and
 * cancel mark between StartListingSearch, NextListingRequest and EndListingSearch. ShopSearch
 * drives the cycle: a start delay, requestPage, a fetcher that calls pageFetched, the parser, then
 * either the page timer or end(). Its state runs Starting, Loading, then Waiting and Loading in
 * turn, and ends at Idle; the search number drops answers that belong to ended searches.
 */
#include "shopsearch.h"

#include "sources/listingparsers.h"
#include "store/options.h"
#include "support/cappedcookiejar.h"
#include "support/httppostorget.h"
#include "support/textcodec.h"
#include "support/textroutines.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <string_view>
#include <utility>

namespace {

// Any index outside the list searches as a standard shop.
int knownShopType(int shopType)
{
    // Anything outside the range from ShopTypeStandard to ShopTypeMallFlagship is treated as
    // ShopTypeStandard, so the URL and form builders never meet an unknown type.
    return shopType >= ShopTypeStandard && shopType <= ShopTypeMallFlagship ? shopType
                                                                            : ShopTypeStandard;
}

bool isMallType(int shopType)
{
    const int type = knownShopType(shopType);
    return type == ShopTypeMall || type == ShopTypeMallFlagship;
}

const QString CategoryMarker = QStringLiteral(".com/category");

} // namespace

ShopSearchCheck CheckShopSearch(const QString &typedAddress, const QString &typedKeyword,
                                int shopType, const AppSettings &settings)
{
    ShopSearchCheck check;
    QString address = TrimBlanks(typedAddress).toLower();
    address.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    check.address = address;

    // A category found here is wrapped again in "/category" and ".htm", so a non-empty category
    // always names a .htm page.
    QString category = TextBetween(address, CategoryMarker, QStringLiteral(".htm"));
    if (!category.isEmpty())
        category = QStringLiteral("/category") + category + QStringLiteral(".htm");

    const QString taobaoDomain = settings.TaobaoDomain.toLower();
    const QString tmallDomain = settings.TmallDomain.toLower();
    QString domain = taobaoDomain;
    // The part before the Taobao domain; when that is empty, the Tmall domain is tried instead, so
    // an empty base means neither domain was found.
    QString base = TextBetween(address, {}, domain);
    if (base.isEmpty()) {
        domain = tmallDomain;
        base = TextBetween(address, {}, domain);
    }
    // The address goes into every request of the search: only a host of the marketplace's
    // domains, and a category page name without request syntax, may get there.
    static const QRegularExpression hostPrefix(QStringLiteral("^(http://)?([a-z0-9_-]+\\.)*$"));
    static const QRegularExpression categoryPage(QStringLiteral("^/category[a-z0-9_.-]*\\.htm$"));
    if (base.isEmpty() || !hostPrefix.match(base).hasMatch() ||
        (!category.isEmpty() && !categoryPage.match(category).hasMatch())) {
        check.warning = QStringLiteral("请确认淘宝店铺地址是否正确．");
        return check;
    }
    if (!base.startsWith(QStringLiteral("http://")))
        base.prepend(QStringLiteral("http://"));
    // Everything after the domain except the category page is dropped, so a typed path or query
    // never reaches a request.
    address = base + domain + category;
    check.address = address;

    // A mall type needs the Tmall domain, and any other type needs the Taobao one; a mismatch
    // returns the warning and marks the address for selection.
    if (isMallType(shopType)) {
        if (!address.contains(tmallDomain))
            check.warning = QStringLiteral("请输入正确的天猫商城店铺地址.(格式 http://xxxx.") +
                            settings.TmallDomain + QLatin1Char(')');
    } else if (!address.contains(taobaoDomain)) {
        check.warning = QStringLiteral("请输入正确的淘宝C店店铺地址.");
    }
    if (!check.warning.isEmpty()) {
        check.selectAddress = true;
        return check;
    }
    // Only an accepted address gets a keyword; every warning return leaves it empty.
    check.keyword = TrimBlanks(typedKeyword);
    return check;
}

// Form-encodes the keyword's GB18030 bytes. Letters, digits and the Kept set stay, a space becomes
// '+', and any other byte becomes %XX. Example: "a b" gives "a+b", and a two-byte character gives
// six characters.
QString EncodeKeyword(const QString &keyword)
{
    static constexpr std::string_view Kept = "*@._-$!'()";
    static constexpr char Hex[] = "0123456789ABCDEF";
    QString encoded;
    for (const char byte : EncodeGb18030(keyword)) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            Kept.find(char(c)) != std::string_view::npos) {
            encoded.append(QLatin1Char(char(c)));
        } else if (c == ' ') {
            encoded.append(QLatin1Char('+'));
        } else {
            encoded.append(QLatin1Char('%'));
            // High nibble first: a byte 0xC4 gives Hex[12] 'C', then Hex[4] '4', so "%C4".
            encoded.append(QLatin1Char(Hex[c >> 4]));
            encoded.append(QLatin1Char(Hex[c & 0x0F]));
        }
    }
    return encoded;
}

QString GetFormatURL(const QString &address, int shopType)
{
    // A category page is requested as it stands, for every shop type.
    if (address.contains(CategoryMarker))
        return address;
    if (knownShopType(shopType) == ShopTypeOld)
        return address + QStringLiteral("/?");
    return address + QStringLiteral("/search.htm");
}

QString GetFormatPostData(const QString &encodedKeyword, int shopType)
{
    const QString &kw = encodedKeyword;
    // The first page's form data. The old layout sends "null" for an empty keyword, where the
    // others send an empty value.
    switch (knownShopType(shopType)) {
    case ShopTypeOld:
        return QStringLiteral("pageNum=1&catId=null&categoryName=null&encodeCategoriesName=y"
                              "&price1=&price2=&searchWord=") +
               (kw.isEmpty() ? QStringLiteral("null") : kw) +
               QStringLiteral("&order=null&queryType=all&browseType=list");
    case ShopTypeMallFlagship:
        return QStringLiteral("orderType=hotsell_desc&viewType=grid&keyword=") + kw +
               QStringLiteral("&lowPrice=&highPrice=");
    default:
        return QStringLiteral("orderType=_hotsell&viewType=grid&baobei_type=&keyword=") + kw +
               QStringLiteral("&price1=&price2=");
    }
}

// Form data for page `page`. The page field is pageNum in the old layout and in the default case,
// and pageNo in the new standard and mall flagship layouts.
QString GetFormatPostData2(const QString &encodedKeyword, int shopType, int page)
{
    const QString &kw = encodedKeyword;
    const QString n = QString::number(page);
    switch (knownShopType(shopType)) {
    case ShopTypeOld:
        return QStringLiteral("pageNum=") + n +
               QStringLiteral("&catId=null&categoryName=null&encodeCategoriesName=y"
                              "&price1=&price2=&searchWord=") +
               (kw.isEmpty() ? QStringLiteral("null") : kw) +
               QStringLiteral("&order=null&queryType=all&browseType=list");
    case ShopTypeNewStandard:
        return QStringLiteral("search=y&keyword=") + kw +
               QStringLiteral("&viewType=grid&orderType=_hotsell&pageNo=") + n;
    case ShopTypeMallFlagship:
        return QStringLiteral("search=y&orderType=hotsell_desc&viewType=grid&keyword=") + kw +
               QStringLiteral("&pageNo=") + n + QStringLiteral("&tsearch=y#anchor");
    default:
        return QStringLiteral("search=y&keyword=") + kw +
               QStringLiteral("&viewType=grid&orderType=_hotsell&pageNum=") + n;
    }
}

ListingFetch ListingFetchOf(int shopType)
{
    // Compares the raw type, so only ShopTypeMallFlagship itself goes through the browser.
    return shopType == ShopTypeMallFlagship ? ListingFetch::Browser : ListingFetch::Http;
}

ListingRequest StartListingSearch(ListingSearchState &state, const QString &address,
                                  const QString &keyword, int shopType)
{
    // The number is read before the reset, so it keeps rising across searches, and an answer to an
    // older search never matches the new one.
    const quint64 serial = state.serial + 1;
    state = ListingSearchState();
    state.serial = serial;
    state.address = address;
    state.encodedKeyword = EncodeKeyword(keyword);
    state.shopType = shopType;
    // The cookie is left empty here; ShopSearch::requestPage fills it in just before sending.
    return {GetFormatURL(address, shopType), GetFormatPostData(state.encodedKeyword, shopType),
            ListingFetchOf(shopType), serial, {}};
}

ListingRequest NextListingRequest(const ListingSearchState &state)
{
    // Requests the page number that the parser left in FCurrentPage.
    return {GetFormatURL(state.address, state.shopType),
            GetFormatPostData2(state.encodedKeyword, state.shopType, state.FCurrentPage),
            ListingFetchOf(state.shopType), state.serial, {}};
}

void EndListingSearch(ListingSearchState &state)
{
    // Only sets the mark; the serial stays, so ListingAnswerBelongs refuses this search's answers
    // until StartListingSearch clears the mark.
    state.FCancelled = true;
}

bool ListingAnswerBelongs(const ListingSearchState &state, const ListingRequest &request)
{
    // A new search clears the cancel mark: its number tells its pages from the ended one's.
    return !state.FCancelled && request.serial == state.serial;
}

int SearchTimerInterval(bool slowMode, int seconds)
{
    // Slow mode waits whole seconds, at least one: 0 or a negative value gives 1000 ms, and 3
    // gives 3000 ms. Otherwise pages come 200 ms apart.
    return slowMode ? qMax(1, seconds) * 1000 : 200;
}

StoreResult<bool> OptionRowExists(QSqlDatabase db, int key)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("Select * from _Parameter where NM=?"));
    query.addBindValue(key);
    if (!query.exec())
        return {false, query.lastError().text()};
    // true when any row with this NM exists; a failed query yields false together with the
    // database's error text.
    return {query.next(), {}};
}

QString CreateShopSearchOptionRows(QSqlDatabase db)
{
    // Each step returns the first error text; an empty result means every row is present.
    const QString typeRow = CreateOptionIfMissing(db, ShopTypeOption, QStringLiteral("0"),
                                                  QStringLiteral("添加淘宝店铺地址-店铺类型"));
    if (!typeRow.isEmpty())
        return typeRow;
    // Rows 20 to 22 come together, when row 20 is missing; one of them already there stays as
    // it is rather than being made twice.
    const StoreResult<bool> searchRows = OptionRowExists(db, ShopSearchOption);
    // Returns on a query error with its text, or with an empty text when row ShopSearchOption
    // already exists.
    if (!searchRows.ok() || searchRows.value)
        return searchRows.errorText;
    const QString empty = QStringLiteral(""); // stored as empty text, not as no value
    for (const QString &error :
         {CreateOptionIfMissing(db, ShopSearchOption, empty, QStringLiteral("添加淘宝店铺地址")),
          CreateOptionIfMissing(db, ShopSearchKeywordOption, empty,
                                QStringLiteral("添加淘宝店铺地址-关键字")),
          CreateOptionIfMissing(db, ShopSearchTypeOption, QStringLiteral("0"),
                                QStringLiteral("添加淘宝店铺地址-店铺类型"))}) {
        // The braced list is fully built before the loop runs, so all three creations are
        // attempted; only the first error is returned.
        if (!error.isEmpty())
            return error;
    }
    return {};
}

HttpListingFetch::HttpListingFetch(QObject *parent) : QObject(parent)
{
    // Headers for requests without a cookie. Nothing restores them after useBrowserHeaders
    // replaces them.
    m_options.userAgent = "Mozilla/3.0";
    m_options.headers = {{"Accept", "text/html, */*"}};
}

HttpListingFetch::~HttpListingFetch()
{
    // Drops the callback and aborts a request still running, so no answer comes from a destroyed
    // fetcher.
    abandon();
}

void HttpListingFetch::useBrowserHeaders()
{
    m_options.userAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
    m_options.headers = {{"Accept", "text/html"}, {"Accept-Language", "zh-CN"}};
}

void HttpListingFetch::fetch(const ListingRequest &request, Done done)
{
    // One request at a time: a new fetch abandons the previous one, whose callback then never
    // runs.
    abandon();
    HttpOptions options = m_options;
    // The cookie goes into a copy of the options, so it reaches this request only.
    if (!request.cookie.isEmpty())
        options.headers.append({"Cookie", request.cookie.toUtf8()});
    auto *postOrGet = new PostOrGet(request.pageAddress, request.data, options, this);
    m_request = postOrGet;
    m_done = std::move(done);
    const quint64 serial = request.serial;
    const QString host = QUrl(request.pageAddress).host();
    // serial and host are captured by value, so the handler does not depend on `request` after
    // fetch returns.
    connect(postOrGet, &PostOrGet::finished, this, [this, postOrGet, serial, host] {
        postOrGet->deleteLater();
        // A request that is no longer current is still deleted, but reports nothing.
        if (m_request != postOrGet)
            return;
        m_request = nullptr;
        const HttpReply &reply = postOrGet->lastReply();
        if (RefusedAsTooLarge(reply.status, reply.reasonPhrase))
            emit refusedAsTooLarge(host);
        // The callback is taken out before it runs. A callback that starts another fetch therefore
        // sets a fresh m_done that nothing here overwrites.
        const Done answer = std::exchange(m_done, {});
        if (answer)
            answer({serial, postOrGet->page(), {}});
    });
    postOrGet->start();
}

void HttpListingFetch::abandon()
{
    m_done = {};
    // m_request is cleared and the signals cut before abort, so an abort that finishes at once
    // reaches no handler.
    if (PostOrGet *request = m_request) {
        m_request = nullptr;
        request->disconnect(this);
        request->abort();
        request->deleteLater();
    }
}

ShopSearch::ShopSearch(const AppSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("_Timer"));
    m_timer->setSingleShot(true);
    // The slow mode's wait is never cut short: a coarse timer may fire up to 5 % early.
    m_timer->setTimerType(Qt::PreciseTimer);
    // Starts at the fast 200 ms interval until setSlowMode changes it.
    m_timer->setInterval(SearchTimerInterval(false, 0));
    connect(m_timer, &QTimer::timeout, this, &ShopSearch::requestNextPage);
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(StartDelayMs);
    connect(&m_startTimer, &QTimer::timeout, this, &ShopSearch::firstPage);
    m_httpFetch = new HttpListingFetch(this);
    connect(m_httpFetch, &HttpListingFetch::refusedAsTooLarge, this,
            &ShopSearch::refusedAsTooLarge);
}

ShopSearch::~ShopSearch()
{
    if (m_fetching)
        m_fetching->abandon();
}

void ShopSearch::start(const QString &address, const QString &keyword, int shopType)
{
    // A running search ends first, so ended is emitted before the new search emits started.
    if (isRunning())
        end();
    m_found.clear();
    m_held = false;
    // The first request is built now but sent only when the start timer fires, and it can be held
    // until then.
    m_firstRequest = StartListingSearch(m_search, address, keyword, shopType);
    setState(State::Starting);
    emit started();
    m_startTimer.start();
}

void ShopSearch::firstPage()
{
    // A timeout arriving after the search ended or moved on does nothing.
    if (m_state != State::Starting)
        return;
    requestPage(m_firstRequest);
}

void ShopSearch::cancel()
{
    if (isRunning())
        end();
}

void ShopSearch::requestNextPage()
{
    // Stopped so that a call not made by the timeout leaves no second request queued.
    m_timer->stop();
    if (m_state != State::Waiting)
        return;
    m_held = false;
    const ListingRequest next = NextListingRequest(m_search);
    emit diagnostic(next.data, false);
    requestPage(next);
}

bool ShopSearch::hold()
{
    // Only a pending wait can be held: the page timer while Waiting, the start timer while
    // Starting. A loading or idle search returns false.
    QTimer *due = m_state == State::Waiting    ? m_timer
                  : m_state == State::Starting ? &m_startTimer
                                               : nullptr;
    if (!due || !due->isActive())
        return false;
    due->stop();
    m_held = true;
    return true;
}

void ShopSearch::release()
{
    // Without an earlier hold, release does nothing; a held timer restarts with its full interval,
    // not with the time it had left.
    if (!m_held)
        return;
    m_held = false;
    if (m_state == State::Waiting)
        m_timer->start();
    else if (m_state == State::Starting)
        m_startTimer.start();
}

void ShopSearch::setSlowMode(bool slow, int seconds)
{
    m_timer->setInterval(SearchTimerInterval(slow, seconds));
}

ListingPageFetch *ShopSearch::fetchFor(const ListingRequest &request) const
{
    // A browser request falls back to HTTP when no browser fetcher is set.
    if (request.fetch == ListingFetch::Browser && m_browserFetch)
        return m_browserFetch;
    return m_httpFetch;
}

void ShopSearch::requestPage(ListingRequest request)
{
    emit requesting(request);
    // The requesting signal's handler may have ended the search.
    if (!isRunning() || request.serial != m_search.serial)
        return;
    // The cookie comes from the owner's cookie source for the full address; with no source set,
    // the request goes without one.
    request.cookie = m_cookieSource ? m_cookieSource(request.fullAddress()) : QString();
    if (!request.cookie.isEmpty()) {
        // From the first cookie on, the HTTP fetcher keeps the browser-like headers for all later
        // requests.
        m_httpFetch->useBrowserHeaders();
        emit diagnostic(request.cookie, true);
    }
    if (request.fetch == ListingFetch::Browser)
        emit diagnostic(request.fullAddress(), true);
    // Loading is set before the fetch, so pageFetched accepts an answer even when a fetcher calls
    // back at once.
    setState(State::Loading);
    m_fetching = fetchFor(request);
    m_fetching->fetch(request, [this](const ListingPageAnswer &answer) { pageFetched(answer); });
}

void ShopSearch::pageFetched(const ListingPageAnswer &answer)
{
    // A page whose search has ended (cancelled, closed, or followed by another) is dropped
    // unread.
    if (m_state != State::Loading || answer.serial != m_search.serial)
        return;
    // Cleared first, so a later end() does not abandon a fetch that has already answered.
    m_fetching = nullptr;
    if (!answer.processFailure.isEmpty()) {
        // What the search found stays in the list.
        end();
        emit pageProcessFailed(answer.processFailure);
        return;
    }
    emit diagnostic(answer.page, false);
    // The parser's duplicate check uses the owner's list when a source is set, and otherwise only
    // this search's own finds.
    const QStringList listLines = m_listLines ? m_listLines() : m_found;
    const ListingOutcome outcome =
        ParseListingPage(answer.page, m_search, listLines, m_settings, m_httpsLinks);
    // Recorded before any signal goes out, so m_found already holds the lines when handlers run.
    m_found += outcome.newLines;
    if (!outcome.newLines.isEmpty())
        emit linesFound(outcome.newLines);
    if (!outcome.caption.isEmpty())
        emit captionChanged(outcome.caption);
    // A handler of the lines may have ended the search.
    if (m_state != State::Loading || answer.serial != m_search.serial)
        return;
    // NextPage waits for the timer, which leads to requestNextPage. Every other step ends the
    // search first, then reports.
    switch (outcome.step) {
    case ListingStep::NextPage:
        setState(State::Waiting);
        m_timer->start();
        break;
    case ListingStep::FinalPrompt:
        end();
        emit finalQuestion(outcome.message, outcome.variant);
        break;
    case ListingStep::NoResult:
        end();
        emit noResult(outcome.message);
        break;
    case ListingStep::Error:
        end();
        emit failed(outcome.message);
        break;
    }
}

void ShopSearch::setState(State state)
{
    // loadingChanged fires only when the state moves into or out of loading, not on every change.
    const bool wasLoading = isLoading();
    m_state = state;
    if (wasLoading != isLoading())
        emit loadingChanged(isLoading());
}

void ShopSearch::end()
{
    // Stops both timers and any fetch, then marks the search ended. ended is emitted on every
    // call.
    m_timer->stop();
    m_startTimer.stop();
    m_held = false;
    EndListingSearch(m_search);
    // m_fetching is cleared before abandon, so nothing refers to the abandoned fetcher afterward.
    if (ListingPageFetch *fetch = std::exchange(m_fetching, nullptr))
        fetch->abandon();
    setState(State::Idle);
    emit ended();
}
