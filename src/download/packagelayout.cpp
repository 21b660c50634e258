/*
 * Keeps one table of package columns, giving each its English name, its Chinese title, whether its
 * value is written between double quotes, and whether the 5.5 format has it. The column lists of
 * both formats, the three-line header and the item line built from a record are all read from that
 * table in its order. Static asserts tie the table's order to the PackageColumn enumeration, so a
 * column's enum value indexes its row. PackageFoldersFor derives the two picture folders from the
 * package's path.
 */
#include "packagelayout.h"

#include <QStringList>

namespace {

// name fills the names line, title fills the titles line, quoted picks the cell form, and inV55
// false keeps the column out of the 5.5 format.
struct ColumnInfo
{
    PackageColumn column;
    const char16_t *name;
    const char16_t *title;
    bool quoted;
    bool inV55;
};

using C = PackageColumn;

// The row order is the column order of every header and item line. There are 58 rows; the 8 with
// inV55 false (buyareatype, global_stock_country, custom_design_flag, wireless_desc, barcode,
// sku_barcode, newprepay, subtitle) appear only in 5.6, giving 50 columns for 5.5.
constexpr ColumnInfo Columns[] = {
    {C::Title, u"title", u"宝贝名称", true, true},
    {C::Cid, u"cid", u"宝贝类目", false, true},
    {C::SellerCids, u"seller_cids", u"店铺类目", true, true},
    {C::StuffStatus, u"stuff_status", u"新旧程度", false, true},
    {C::LocationState, u"location_state", u"省", true, true},
    {C::LocationCity, u"location_city", u"城市", true, true},
    {C::ItemType, u"item_type", u"出售方式", false, true},
    {C::Price, u"price", u"宝贝价格", false, true},
    {C::AuctionIncrement, u"auction_increment", u"加价幅度", false, true},
    {C::Num, u"num", u"宝贝数量", false, true},
    {C::ValidThru, u"valid_thru", u"有效期", false, true},
    {C::FreightPayer, u"freight_payer", u"运费承担", false, true},
    {C::PostFee, u"post_fee", u"平邮", false, true},
    {C::EmsFee, u"ems_fee", u"EMS", false, true},
    {C::ExpressFee, u"express_fee", u"快递", false, true},
    {C::HasInvoice, u"has_invoice", u"发票", false, true},
    {C::HasWarranty, u"has_warranty", u"保修", false, true},
    {C::ApproveStatus, u"approve_status", u"放入仓库", false, true},
    {C::HasShowcase, u"has_showcase", u"橱窗推荐", false, true},
    {C::ListTime, u"list_time", u"开始时间", true, true},
    {C::Description, u"description", u"宝贝描述", true, true},
    {C::CateProps, u"cateProps", u"宝贝属性", true, true},
    {C::PostageId, u"postage_id", u"邮费模版ID", false, true},
    {C::HasDiscount, u"has_discount", u"会员打折", false, true},
    {C::Modified, u"modified", u"修改时间", true, true},
    {C::UploadFailMsg, u"upload_fail_msg", u"上传状态", false, true},
    {C::PictureStatus, u"picture_status", u"图片状态", false, true},
    {C::AuctionPoint, u"auction_point", u"返点比例", false, true},
    {C::Picture, u"picture", u"新图片", true, true},
    {C::Video, u"video", u"视频", true, true},
    {C::SkuProps, u"skuProps", u"销售属性组合", true, true},
    {C::InputPids, u"inputPids", u"用户输入ID串", true, true},
    {C::InputValues, u"inputValues", u"用户输入名-值对", true, true},
    {C::OuterId, u"outer_id", u"商家编码", true, true},
    {C::PropAlias, u"propAlias", u"销售属性别名", true, true},
    {C::AutoFill, u"auto_fill", u"代充类型", true, true},
    {C::NumId, u"num_id", u"数字ID", true, true},
    {C::LocalCid, u"local_cid", u"本地ID", false, true},
    {C::NavigationType, u"navigation_type", u"宝贝分类", false, true},
    {C::UserName, u"user_name", u"用户名称", false, true},
    {C::SyncStatus, u"syncStatus", u"宝贝状态", false, true},
    {C::IsLightingConsigment, u"is_lighting_consigment", u"闪电发货", false, true},
    {C::IsXinpin, u"is_xinpin", u"新品", false, true},
    {C::Foodparame, u"foodparame", u"食品专项", false, true},
    {C::Features, u"features", u"尺码库", true, true},
    {C::Buyareatype, u"buyareatype", u"采购地", false, false},
    {C::GlobalStockType, u"global_stock_type", u"库存类型", false, true},
    {C::GlobalStockCountry, u"global_stock_country", u"国家地区", false, false},
    {C::SubStockType, u"sub_stock_type", u"库存计数", false, true},
    {C::ItemSize, u"item_size", u"物流体积", false, true},
    {C::ItemWeight, u"item_weight", u"物流重量", false, true},
    {C::SellPromise, u"sell_promise", u"退换货承诺", false, true},
    {C::CustomDesignFlag, u"custom_design_flag", u"定制工具", false, false},
    {C::WirelessDesc, u"wireless_desc", u"无线详情", true, false},
    {C::Barcode, u"barcode", u"商品条形码", false, false},
    {C::SkuBarcode, u"sku_barcode", u"sku 条形码", false, false},
    {C::Newprepay, u"newprepay", u"7天退货", false, false},
    {C::Subtitle, u"subtitle", u"宝贝卖点", true, false},
};
// A column added to the enumeration without a row here stops the build.
static_assert(std::size(Columns) == std::size_t(PackageColumnCount));

// Evaluated at compile time: row i must describe enum value i, which is what makes info's plain
// indexing find the right row.
constexpr bool columnsInEnumOrder()
{
    for (std::size_t i = 0; i < std::size(Columns); ++i) {
        if (std::size_t(Columns[i].column) != i)
            return false;
    }
    return true;
}
static_assert(columnsInEnumOrder());

const ColumnInfo &info(PackageColumn column)
{
    return Columns[std::size_t(column)];
}

QList<PackageColumn> columnsOf(PackageFormat format)
{
    QList<PackageColumn> columns;
    for (const ColumnInfo &column : Columns) {
        if (format == PackageFormat::V56 || column.inV55)
            columns.append(column.column);
    }
    return columns;
}

} // namespace

const QList<PackageColumn> &PackageColumns(PackageFormat format)
{
    // Built once, on the first call. The returned reference stays valid for the program's life.
    static const QList<PackageColumn> v55 = columnsOf(PackageFormat::V55);
    static const QList<PackageColumn> v56 = columnsOf(PackageFormat::V56);
    return format == PackageFormat::V56 ? v56 : v55;
}

QString PackageColumnName(PackageColumn column)
{
    return QString::fromUtf16(info(column).name);
}

QString PackageColumnTitle(PackageColumn column)
{
    return QString::fromUtf16(info(column).title);
}

bool IsQuotedColumn(PackageColumn column)
{
    return info(column).quoted;
}

QString PackageHeader(PackageFormat format)
{
    // For 5.5 the version line gets 49 TABs, giving 50 cells to match the names and titles lines.
    // The titles line ends without a CRLF.
    const QList<PackageColumn> &columns = PackageColumns(format);
    QStringList names;
    QStringList titles;
    for (const PackageColumn column : columns) {
        names.append(PackageColumnName(column));
        titles.append(PackageColumnTitle(column));
    }
    // The first line has as many cells as the others: the version, then empty ones.
    const QString version = QStringLiteral("version 1.00") + QString(columns.size() - 1, u'\t');
    return version + QStringLiteral("\r\n") + names.join(u'\t') + QStringLiteral("\r\n") +
           titles.join(u'\t');
}

QString BareCell(const QString &value)
{
    QString cell = value;
    // The marker is what BuildItemLine joins cells with. Left in a bare value, it would split the
    // value into two columns.
    cell.replace(QString::fromUtf16(ItemLineMarker), QStringLiteral(" "));
    for (QChar &character : cell) {
        if (character == u'\t' || character == u'\r' || character == u'\n')
            character = u' ';
    }
    // A cell that begins with a double quote is read as a quoted one, up to the next double
    // quote before a TAB: it would take in the columns after it.
    if (cell.startsWith(u'"'))
        cell[0] = u' ';
    return cell;
}

QString BuildItemLine(const ItemRecord &record, PackageFormat format)
{
    // A quoted value keeps its text: the writer's TAB for a marker inside it stays between
    // the quotes, as TABs and line breaks there do. A bare value has nothing around it, so
    // each of them would start a column or a line of its own there: it becomes a blank.
    QStringList cells;
    // Cells follow the format's column order, so a 5.5 line and a 5.6 line of the same record
    // differ only by the 8 columns that are 5.6-only.
    for (const PackageColumn column : PackageColumns(format)) {
        if (IsQuotedColumn(column))
            cells.append(u'"' + record[column] + u'"');
        else
            cells.append(BareCell(record[column]));
    }
    // The cells are joined by the marker, not by a TAB.
    return cells.join(QStringView(ItemLineMarker));
}

PackageFolders PackageFoldersFor(const QString &packagePath)
{
    PackageFolders folders;
    // Drops the last four characters of the path, such as an extension. "D:/p/items.csv" gives the
    // picture folder "D:/p/items" and the description folder "D:/p/items_DESC". A path of four
    // characters or fewer gives an empty picture folder.
    folders.PictureFolder = packagePath.chopped(qMin<qsizetype>(4, packagePath.size()));
    folders.DescFolder = folders.PictureFolder + QStringLiteral("_DESC");
    return folders;
}
