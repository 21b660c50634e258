#pragma once

#include "sources/itemlinks.h"
#include "store/storeresult.h"
#include "support/appsettings.h"
#include "support/httprequest.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>

class PostOrGet;

// The shop types of the add-links dialog, by their index in its type list.
enum ShopType : int
{
    ShopTypeNone = -1,        // nothing chosen: searched as a standard shop
    ShopTypeStandard = 0,     // "普通C店"
    ShopTypeOld = 1,          // "旧版C店"
    ShopTypeMall = 2,         // "天猫商城"
    ShopTypeNewStandard = 3,  // "普通C店(新版旺铺)"
    ShopTypeMallFlagship = 4, // "天猫商城(旺铺)"
};

// The state of one shop search, kept by the dialog between pages and reset by every new
// search.
struct ListingSearchState
{
    int FTotalItems = 0;  // items the listing reports; 0 while not known
    int FPageCount = 0;   // listing pages; 0 while not known
    int FCurrentPage = 0; // the page last read, or the page to request next
    QString FPageInfo;    // "current/total" of the last standard page, for the caption
    bool FCancelled = false;
    // The number of the search; the next search gets the next number. A page's answer is
    // read only by the search that asked for it.
    quint64 serial = 0;
    // The item ids the pages of this search have shown: a page with none beyond them ends it.
    QSet<QString> seenItemIds;

    // What the search was started with. The following pages ask the same shop for the same
    // keyword whatever the edits show meanwhile.
    QString address;        // the checked shop address
    QString encodedKeyword; // the keyword as it travels in the request data
    int shopType = ShopTypeStandard;
};

// No search asks a shop for a page beyond this one, whatever the shop reports.
constexpr int MaxListingPages = 1000;

// The outcome of checking the typed shop address and keyword for a search.
struct ShopSearchCheck
{
    QString address;            // what the address edit shows afterwards
    QString keyword;            // the keyword, trimmed; stored as an option and searched for
    QString warning;            // the warning box text; empty when the search may start
    bool selectAddress = false; // the shop type did not fit: the edit's text is selected
};

// Lower-cases the address, turns https into http, cuts it back to the shop's host (keeping a
// category page), and checks that it is a shop of the marketplace of the chosen type.
[[nodiscard]] ShopSearchCheck CheckShopSearch(const QString &typedAddress,
                                              const QString &typedKeyword, int shopType,
                                              const AppSettings &settings);

// The keyword as request data: its code page 936 bytes with letters, digits and * @ . _ - $ !
// ' ( ) kept, a blank as "+", every other byte as "%XX".
[[nodiscard]] QString EncodeKeyword(const QString &keyword);

// The page address of a search: a category page unchanged, else the shop address plus the
// page of the shop type.
[[nodiscard]] QString GetFormatURL(const QString &address, int shopType);

// The request data of the first page and of page `page` of a search.
[[nodiscard]] QString GetFormatPostData(const QString &encodedKeyword, int shopType);
[[nodiscard]] QString GetFormatPostData2(const QString &encodedKeyword, int shopType, int page);

// How a listing page is fetched.
enum class ListingFetch
{
    Http,    // form post, falling back to a GET
    Browser, // the hidden browser page, whose finished document is read
};

[[nodiscard]] ListingFetch ListingFetchOf(int shopType);

struct ListingRequest
{
    QString pageAddress;
    QString data;
    ListingFetch fetch = ListingFetch::Http;
    quint64 serial = 0; // the search that asks for the page
    // The browser profile's cookie text for this address: it goes with this request alone.
    QString cookie;

    // The address with its data: what the browser loads, the link label opens and the
    // diagnostics show.
    [[nodiscard]] QString fullAddress() const { return pageAddress + QLatin1Char('?') + data; }
    [[nodiscard]] QUrl url() const { return QUrl(fullAddress(), QUrl::StrictMode); }
};

// Resets `state` for a search of a checked address and keyword and returns the request of its
// first page.
[[nodiscard]] ListingRequest StartListingSearch(ListingSearchState &state, const QString &address,
                                                const QString &keyword, int shopType);

// The request of the page in state.FCurrentPage.
[[nodiscard]] ListingRequest NextListingRequest(const ListingSearchState &state);

// Ends the search in `state` (cancel, or the dialog closing): no answer still on its way is
// read any more.
void EndListingSearch(ListingSearchState &state);

// Whether the answer to `request` is to be read: only while the search that asked for it runs.
[[nodiscard]] bool ListingAnswerBelongs(const ListingSearchState &state,
                                        const ListingRequest &request);

// The time between a parsed page and the next request: 200 ms, or the slow mode's seconds.
[[nodiscard]] int SearchTimerInterval(bool slowMode, int seconds);

// Whether the option row `key` is stored.
[[nodiscard]] StoreResult<bool> OptionRowExists(QSqlDatabase db, int key);

// The option rows the add-links dialog keeps: row 12 (the shop type) when missing, and rows 20
// to 22 together when row 20 is missing. Returns the first store error; empty on success.
[[nodiscard]] QString CreateShopSearchOptionRows(QSqlDatabase db);

// What a page fetch brought back for the search `serial`.
struct ListingPageAnswer
{
    quint64 serial = 0;
    QString page;
    // Why no page could be read when the browser page's process ended or passed its memory
    // bound; the search ends with this message.
    QString processFailure;
};

// Fetches one listing page at a time: over HTTP, or in the browser page, which only the
// window's library may link.
class ListingPageFetch
{
public:
    using Done = std::function<void(const ListingPageAnswer &answer)>;

    virtual ~ListingPageFetch() = default;

    // Starts fetching `request` and calls `done` once, from the event loop, with its page;
    // an error arrives as a page without the listing's marks. A fetch still under way is
    // abandoned first.
    virtual void fetch(const ListingRequest &request, Done done) = 0;
    // Gives up the fetch under way: its `done` is never called.
    virtual void abandon() = 0;
};

// The HTTP path: a form post that falls back to a GET. Its headers last from one request to
// the next, as a browser's would, while a cookie goes with its own request only.
class HttpListingFetch final : public QObject, public ListingPageFetch
{
    Q_OBJECT

public:
    explicit HttpListingFetch(QObject *parent = nullptr);
    ~HttpListingFetch() override;

    void fetch(const ListingRequest &request, Done done) override;
    void abandon() override;

    // From the first request with the browser's cookie on, the requests look like the browser
    // that set it.
    void useBrowserHeaders();
    // The headers the next request carries besides its cookie.
    [[nodiscard]] const HttpOptions &options() const { return m_options; }

signals:
    // The shop refused a request as too large: the browser profile's cookies of `host` go too.
    void refusedAsTooLarge(const QString &host);

private:
    HttpOptions m_options;
    QPointer<PostOrGet> m_request;
    Done m_done;
};

// One shop search at a time, from its first page to its end, without a window: the page
// requests, the wait between pages, the parsing and the way it ends. Starting a search ends the
// one before; every page answer carries its search's number, and an answer of a search that has
// ended (cancelled, closed, or followed by another) is dropped unread.
class ShopSearch final : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Idle,     // no search, or the last one has ended
        Starting, // the short pause before the first page
        Loading,  // a page is being fetched
        Waiting,  // a page was read; the next one follows after the interval
    };

    // The pause between the search button and the first page.
    static constexpr int StartDelayMs = 100;

    explicit ShopSearch(const AppSettings &settings, QObject *parent = nullptr);
    ~ShopSearch() override;

    // Starts a search of a checked shop address (see CheckShopSearch). The search ends there
    // when it is cancelled before its first page is asked for.
    void start(const QString &address, const QString &keyword, int shopType);
    // Ends the search, the page under way included, which is given up.
    void cancel();
    // Asks for the next page now when the search waits for it.
    void requestNextPage();

    // Holds a search that waits for its first or next page while the user answers a question
    // elsewhere; true when one was held. release() lets it go on unless it has ended meanwhile.
    bool hold();
    void release();

    // The slow mode: the interval between a read page and the next request.
    void setSlowMode(bool slow, int seconds);
    [[nodiscard]] int interval() const { return m_timer->interval(); }
    [[nodiscard]] QTimer *pageTimer() const { return m_timer; }

    // The mall flagship layout's link marker: "https://" when set, else "http://".
    void setHttpsLinks(bool https) { m_httpsLinks = https; }
    // The lines the list holds now, which a page does not add again; the lines this search
    // found when never set.
    void setListLines(std::function<QStringList()> lines) { m_listLines = std::move(lines); }
    // The browser profile's cookie text for an address; none when never set.
    void setCookieSource(std::function<QString(const QString &address)> source)
    {
        m_cookieSource = std::move(source);
    }
    // The fetch of the mall flagship pages; without one they are fetched over HTTP too.
    void setBrowserFetch(ListingPageFetch *fetch) { m_browserFetch = fetch; }
    [[nodiscard]] HttpListingFetch *httpFetch() const { return m_httpFetch; }

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool isRunning() const { return m_state != State::Idle; }
    // Between the search button and the end of the page asked for.
    [[nodiscard]] bool isLoading() const
    {
        return m_state == State::Starting || m_state == State::Loading;
    }
    // The number of the current (or last) search.
    [[nodiscard]] quint64 serial() const { return m_search.serial; }
    [[nodiscard]] const ListingSearchState &searchState() const { return m_search; }
    // The lines this search found, in the order they came.
    [[nodiscard]] const QStringList &foundLines() const { return m_found; }

signals:
    void started();
    // Just before a page is asked for: the address it goes to.
    void requesting(const ListingRequest &request);
    // A line for the diagnostics box; `evenHidden` when it is written there while hidden too.
    void diagnostic(const QString &text, bool evenHidden);
    void linesFound(const QStringList &lines);
    void captionChanged(const QString &caption);
    void loadingChanged(bool loading);
    // The last page was read: `question` asks whether to add the list with `variant`.
    void finalQuestion(const QString &question, InsertVariant variant);
    void noResult(const QString &message);
    // A page could not be read as the listing it claims to be.
    void failed(const QString &message);
    // The browser page's process ended or passed its memory bound.
    void pageProcessFailed(const QString &message);
    // Emitted once per search, before the signal that tells how it ended.
    void ended();
    void refusedAsTooLarge(const QString &host);

private:
    void firstPage();
    void requestPage(ListingRequest request);
    void pageFetched(const ListingPageAnswer &answer);
    void setState(State state);
    void end();
    ListingPageFetch *fetchFor(const ListingRequest &request) const;

    AppSettings m_settings;
    ListingSearchState m_search;
    ListingRequest m_firstRequest;
    QStringList m_found;
    State m_state = State::Idle;
    bool m_held = false;
    bool m_httpsLinks = true;
    QTimer *m_timer = nullptr;
    QTimer m_startTimer;
    HttpListingFetch *m_httpFetch = nullptr;
    ListingPageFetch *m_browserFetch = nullptr;
    ListingPageFetch *m_fetching = nullptr;
    std::function<QStringList()> m_listLines;
    std::function<QString(const QString &)> m_cookieSource;
};
