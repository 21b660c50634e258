#pragma once

#include "support/appsettings.h"

#include <QSet>
#include <QString>
#include <QUrl>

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
ShopSearchCheck CheckShopSearch(const QString &typedAddress, const QString &typedKeyword,
                                int shopType, const AppSettings &settings);

// The keyword as request data: its code page 936 bytes with letters, digits and * @ . _ - $ !
// ' ( ) kept, a blank as "+", every other byte as "%XX".
QString EncodeKeyword(const QString &keyword);

// The page address of a search: a category page unchanged, else the shop address plus the
// page of the shop type.
QString GetFormatURL(const QString &address, int shopType);

// The request data of the first page and of page `page` of a search.
QString GetFormatPostData(const QString &encodedKeyword, int shopType);
QString GetFormatPostData2(const QString &encodedKeyword, int shopType, int page);

// How a listing page is fetched.
enum class ListingFetch
{
    HttpClient, // form post, falling back to a GET
    Browser,    // the hidden browser page, whose finished document is read
};

ListingFetch ListingFetchOf(int shopType);

struct ListingRequest
{
    QString pageAddress;
    QString data;
    ListingFetch fetch = ListingFetch::HttpClient;
    quint64 serial = 0; // the search that asks for the page

    // The address with its data: what the browser loads, the link label opens and the
    // diagnostics show.
    QString fullAddress() const { return pageAddress + QLatin1Char('?') + data; }
    QUrl url() const { return QUrl(fullAddress(), QUrl::StrictMode); }
};

// Resets `state` for a search of a checked address and keyword and returns the request of its
// first page.
ListingRequest StartListingSearch(ListingSearchState &state, const QString &address,
                                  const QString &keyword, int shopType);

// The request of the page in state.FCurrentPage.
ListingRequest NextListingRequest(const ListingSearchState &state);

// Ends the search in `state` (cancel, or the dialog closing): no answer still on its way is
// read any more.
void EndListingSearch(ListingSearchState &state);

// Whether the answer to `request` is to be read: only while the search that asked for it runs.
bool ListingAnswerBelongs(const ListingSearchState &state, const ListingRequest &request);

// The time between a parsed page and the next request: 200 ms, or the slow mode's seconds.
int SearchTimerInterval(bool slowMode, int seconds);
