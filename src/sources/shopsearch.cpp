#include "shopsearch.h"

#include "support/textcodec.h"
#include "support/textroutines.h"

#include <QRegularExpression>

#include <string_view>

namespace {

// Any index outside the list searches as a standard shop.
int knownShopType(int shopType)
{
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

    QString category = TextBetween(address, CategoryMarker, QStringLiteral(".htm"));
    if (!category.isEmpty())
        category = QStringLiteral("/category") + category + QStringLiteral(".htm");

    const QString taobaoDomain = settings.TaobaoDomain.toLower();
    const QString tmallDomain = settings.TmallDomain.toLower();
    QString domain = taobaoDomain;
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
    address = base + domain + category;
    check.address = address;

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
    check.keyword = TrimBlanks(typedKeyword);
    return check;
}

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
            encoded.append(QLatin1Char(Hex[c >> 4]));
            encoded.append(QLatin1Char(Hex[c & 0x0F]));
        }
    }
    return encoded;
}

QString GetFormatURL(const QString &address, int shopType)
{
    if (address.contains(CategoryMarker))
        return address;
    if (knownShopType(shopType) == ShopTypeOld)
        return address + QStringLiteral("/?");
    return address + QStringLiteral("/search.htm");
}

QString GetFormatPostData(const QString &encodedKeyword, int shopType)
{
    const QString &kw = encodedKeyword;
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
    return shopType == ShopTypeMallFlagship ? ListingFetch::Browser : ListingFetch::HttpClient;
}

ListingRequest StartListingSearch(ListingSearchState &state, const QString &address,
                                  const QString &keyword, int shopType)
{
    const quint64 serial = state.serial + 1;
    state = ListingSearchState();
    state.serial = serial;
    state.address = address;
    state.encodedKeyword = EncodeKeyword(keyword);
    state.shopType = shopType;
    return {GetFormatURL(address, shopType), GetFormatPostData(state.encodedKeyword, shopType),
            ListingFetchOf(shopType), serial};
}

ListingRequest NextListingRequest(const ListingSearchState &state)
{
    return {GetFormatURL(state.address, state.shopType),
            GetFormatPostData2(state.encodedKeyword, state.shopType, state.FCurrentPage),
            ListingFetchOf(state.shopType), state.serial};
}

void EndListingSearch(ListingSearchState &state)
{
    state.FCancelled = true;
}

bool ListingAnswerBelongs(const ListingSearchState &state, const ListingRequest &request)
{
    // A new search clears the cancel mark: its number tells its pages from the ended one's.
    return !state.FCancelled && request.serial == state.serial;
}

int SearchTimerInterval(bool slowMode, int seconds)
{
    return slowMode ? qMax(1, seconds) * 1000 : 200;
}
