#pragma once

#include <QList>
#include <QString>

#include <array>

// The layout of the data package the listing tool imports: its columns in the 5.5 and 5.6
// formats, the header and the item line.

enum class PackageFormat
{
    V55, // 50 columns
    V56, // 58 columns
};

// Every column, in the order of the 5.6 format.
enum class PackageColumn
{
    Title,
    Cid,
    SellerCids,
    StuffStatus,
    LocationState,
    LocationCity,
    ItemType,
    Price,
    AuctionIncrement,
    Num,
    ValidThru,
    FreightPayer,
    PostFee,
    EmsFee,
    ExpressFee,
    HasInvoice,
    HasWarranty,
    ApproveStatus,
    HasShowcase,
    ListTime,
    Description,
    CateProps,
    PostageId,
    HasDiscount,
    Modified,
    UploadFailMsg,
    PictureStatus,
    AuctionPoint,
    Picture,
    Video,
    SkuProps,
    InputPids,
    InputValues,
    OuterId,
    PropAlias,
    AutoFill,
    NumId,
    LocalCid,
    NavigationType,
    UserName,
    SyncStatus,
    IsLightingConsigment,
    IsXinpin,
    Foodparame,
    Features,
    Buyareatype,
    GlobalStockType,
    GlobalStockCountry,
    SubStockType,
    ItemSize,
    ItemWeight,
    SellPromise,
    CustomDesignFlag,
    WirelessDesc,
    Barcode,
    SkuBarcode,
    Newprepay,
    Subtitle,
    Count
};

inline constexpr int PackageColumnCount = int(PackageColumn::Count);

// Joins the values of an item line until the writer turns it into a TAB.
inline constexpr char16_t ItemLineMarker[] = u"{[,]}";

// The columns of a format, in its order.
[[nodiscard]] const QList<PackageColumn> &PackageColumns(PackageFormat format);
// The column's name in the header's second line ("title").
[[nodiscard]] QString PackageColumnName(PackageColumn column);
// The column's title in the header's third line ("宝贝名称").
[[nodiscard]] QString PackageColumnTitle(PackageColumn column);
// Whether the column's value is written between double quotes.
bool IsQuotedColumn(PackageColumn column);

// The three header lines of the format, cells separated by TAB, lines by CR LF (none at the
// end).
[[nodiscard]] QString PackageHeader(PackageFormat format);

// One value per column.
class ItemRecord
{
public:
    QString &operator[](PackageColumn column) { return m_values[std::size_t(column)]; }
    const QString &operator[](PackageColumn column) const { return m_values[std::size_t(column)]; }

private:
    std::array<QString, PackageColumnCount> m_values;
};

// The item line of the format: the values in column order, quoted columns between double
// quotes, joined by ItemLineMarker. Quoted values are not escaped; in a bare value every TAB,
// CR, LF and ItemLineMarker becomes one blank, and so does a double quote it begins with, so
// the line keeps the header's columns.
[[nodiscard]] QString BuildItemLine(const ItemRecord &record, PackageFormat format);

// A value as it goes into a column without quotes.
[[nodiscard]] QString BareCell(const QString &value);

// The folders beside a package: its pictures in the package's path without its last four
// characters (the ".csv"), its description pictures in that + "_DESC".
struct PackageFolders
{
    QString PictureFolder;
    QString DescFolder;
};
[[nodiscard]] PackageFolders PackageFoldersFor(const QString &packagePath);
