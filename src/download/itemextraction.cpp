/*
 * Turns a relay item answer into one package line and the picture jobs for it. Each field is the
 * text of the first matching tag anywhere in the answer, with the answer's words mapped to the
 * package's codes and the seller's title and price rules applied. Item and property pictures and
 * the rewritten description each yield a picture job, kept apart for their own workers. The SKU
 * block is read in one pass. The finished record then gives the debug lines and the line in the
 * 5.5 or 5.6 format.
 */
#include "itemextraction.h"

#include "descriptionrewrite.h"
#include "itempictures.h"
#include "support/textroutines.h"

#include <QList>
#include <QStringView>

#include <utility>

using C = PackageColumn;

QString TagValue(const QString &response, const QString &tag)
{
    // Only a bare "<tag>" matches, not one carrying attributes. The first closing tag after it
    // ends the value, so "<price>12.00</price>" gives "12.00".
    return TextBetween(response, u'<' + tag + u'>', QStringLiteral("</") + tag + u'>');
}

namespace {

// "false" gives "0", anything else (also nothing) "1".
QString yesUnlessFalse(const QString &value)
{
    // The match is exact: "False" or "no" also give "1".
    return value == u"false" ? QStringLiteral("0") : QStringLiteral("1");
}

QString orDefault(const QString &value, const QString &fallback)
{
    return value.isEmpty() ? fallback : value;
}

// "unused" gives 2 and "second" gives 3; any other word, and an empty tag, give 1.
QString stuffStatus(const QString &value)
{
    if (value == u"unused")
        return QStringLiteral("2");
    if (value == u"second")
        return QStringLiteral("3");
    return QStringLiteral("1");
}

// An empty tag gives 0 and the three known words give 1 to 3. Any other text passes through
// unchanged into the column.
QString autoFill(const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral("0");
    if (value == u"no_mark")
        return QStringLiteral("1");
    if (value == u"time_card")
        return QStringLiteral("2");
    if (value == u"fee_card")
        return QStringLiteral("3");
    return value;
}

// The page price of the list row that holds the item, or the answer's own price.
QString pagePrice(const ExtractionInput &input, const QString &numIid, const QString &price)
{
    // The row is found by exact match of the item id, and the first row wins when the id repeats.
    // The index is also checked against the price list, since the two lists need not be the same
    // length.
    if (!input.PagePrice)
        return price;
    const qsizetype row = input.RowIdList.indexOf(numIid);
    if (row < 0 || row >= input.RowPagePrices.size())
        return price;
    return input.RowPagePrices.at(row);
}

// The text between the first `open` and the next `close`, as TextBetween reads it, in place.
QStringView tagIn(QStringView piece, QStringView open, QStringView close)
{
    // The view points into `piece` and copies nothing. It is empty when `open` is missing, when
    // `close` is missing after it (indexOf gives -1, which is not above `start`), or when the tag
    // holds nothing.
    const qsizetype found = piece.indexOf(open);
    if (found < 0)
        return {};
    const qsizetype start = found + open.size();
    const qsizetype end = piece.indexOf(close, start);
    return end <= start ? QStringView() : piece.mid(start, end - start);
}

// The article number of the item's property names, single quotes doubled.
QString outerIdFromProps(const QString &propsName)
{
    // The added ';' lets a pair at the end of the names still have a closing mark. For
    // "颜色:红;货号:A1" the text becomes "颜色:红;货号:A1;" and gives "A1"; "款号:" is tried only when "货号:"
    // gives nothing.
    const QString props = propsName + u';';
    QString found = TextBetween(props, QStringLiteral("货号:"), QStringLiteral(";"));
    if (found.isEmpty())
        found = TextBetween(props, QStringLiteral("款号:"), QStringLiteral(";"));
    return QuoteSQL(found);
}

QStringList debugLines(const ItemRecord &r)
{
    const QString rule = QStringLiteral("---------");
    // A null label stands for a rule line between groups, and its C::Count column is never read.
    // Columns missing from this table, such as Barcode and Subtitle, get no debug line.
    const std::pair<const char16_t *, C> labelled[] = {
        {u"ctitle:", C::Title},
        {u"ccid:", C::Cid},
        {u"cseller_cids:", C::SellerCids},
        {u"cstuff_status:", C::StuffStatus},
        {u"clocation_state:", C::LocationState},
        {u"clocation_city:", C::LocationCity},
        {nullptr, C::Count},
        {u"ctype:", C::ItemType},
        {u"cprice:", C::Price},
        {u"cincrement:", C::AuctionIncrement},
        {u"cnum:", C::Num},
        {u"cvalid_thru:", C::ValidThru},
        {u"cfreight_payer:", C::FreightPayer},
        {u"cpost_fee:", C::PostFee},
        {u"cems_fee:", C::EmsFee},
        {u"cexpress_fee:", C::ExpressFee},
        {nullptr, C::Count},
        {u"chas_invoice:", C::HasInvoice},
        {u"chas_warranty:", C::HasWarranty},
        {u"capprove_status:", C::ApproveStatus},
        {u"chas_showcase:", C::HasShowcase},
        {u"clist_time:", C::ListTime},
        {nullptr, C::Count},
        {u"cdesc:", C::Description},
        {u"cprops:", C::CateProps},
        {u"cpostage_id:", C::PostageId},
        {u"chas_discount:", C::HasDiscount},
        {u"cmodified:", C::Modified},
        {u"cupload_fail_msg:", C::UploadFailMsg},
        {u"cpicture_status:", C::PictureStatus},
        {u"cauction_point:", C::AuctionPoint},
        {u"cpicture:", C::Picture},
        {u"cvideo:", C::Video},
        {u"cskus_properties:", C::SkuProps},
        {u"cinput_pids:", C::InputPids},
        {u"cinput_str:", C::InputValues},
        {u"couter_id:", C::OuterId},
        {u"cproperty_alias:", C::PropAlias},
        {u"cauto_fill:", C::AutoFill},
        {u"cnum_iid:", C::NumId},
        {u"clocal_cid:", C::LocalCid},
        {u"cnavigation_type:", C::NavigationType},
        {u"cnick:", C::UserName},
        {u"csyncStatus:", C::SyncStatus},
        {u"cis_lighting_consigment:", C::IsLightingConsigment},
        {u"cis_xinpin:", C::IsXinpin},
        {u"cfoodparame:", C::Foodparame},
        {u"cfeatures:", C::Features},
        {u"cglobal_stock_type:", C::GlobalStockType},
        {u"csub_stock_type:", C::SubStockType},
        {u"citem_size:", C::ItemSize},
        {u"citem_weight:", C::ItemWeight},
        {u"csell_promise:", C::SellPromise},
    };
    QStringList lines;
    for (const auto &[label, column] : labelled)
        lines.append(label ? QString::fromUtf16(label) + r[column] : rule);
    return lines;
}

} // namespace

// Read in place and appended, so that the time grows with the number of SKUs, not with its
// square.
SkuTexts ReadSkuTexts(const QString &response, bool usePagePrice, const QString &itemPrice,
                      const GroupRules &rules)
{
    SkuTexts texts;
    // Only a block opened exactly as '<skus list="true">' is read; otherwise both texts stay
    // empty.
    const QStringView block =
        tagIn(response, QStringLiteral("<skus list=\"true\">"), QStringLiteral("</skus>"));
    if (block.isEmpty())
        return texts;
    const QString separator = QStringLiteral("</sku>");
    QList<QStringView> pieces;
    // The pieces are split on "</sku>", so the last piece is whatever follows the final one. It
    // holds no properties and is passed over by both loops below.
    for (qsizetype from = 0;;) {
        const qsizetype found = block.indexOf(separator, from);
        // A length of -1 takes the rest of the block.
        pieces.append(block.mid(from, found < 0 ? -1 : found - from));
        if (found < 0)
            break;
        from = found + separator.size();
    }

    struct Tag
    {
        QString open, close;
        // The tag strings are built once here rather than for each SKU.
        explicit Tag(const char16_t *name)
            : open(u'<' + QString::fromUtf16(name) + u'>'),
              close(QStringLiteral("</") + QString::fromUtf16(name) + u'>')
        {}
    };
    const auto tag = [](QStringView piece, const Tag &which) {
        return tagIn(piece, which.open, which.close);
    };
    const Tag properties(u"properties"), alias(u"property_alias"), price(u"price"),
        quantity(u"quantity"), outerId(u"outer_id");
    // Walking backwards puts the aliases in reverse SKU order, with ';' only between them and none
    // at the end. An empty alias still adds its ';', so aliases "a" and "b" give "b;a".
    for (auto piece = pieces.crbegin(); piece != pieces.crend(); ++piece) {
        if (tag(*piece, properties).isEmpty())
            continue;
        if (!texts.propAlias.isEmpty())
            texts.propAlias += u';';
        texts.propAlias += tag(*piece, alias);
    }
    // Each SKU with properties adds "price:quantity:outer_id:properties;". For example, price 10,
    // quantity 5, outer id X and properties "1:2" give "10:5:X:1:2;".
    for (const QStringView piece : std::as_const(pieces)) {
        const QStringView skuProperties = tag(piece, properties);
        if (skuProperties.isEmpty())
            continue;
        // With the page price, every SKU takes the item's price. That price already has the rules
        // applied, so the rules are not applied a second time.
        if (usePagePrice)
            texts.skuProps += itemPrice;
        else if (rules.changesPrice())
            texts.skuProps += ApplyPriceRule(tag(piece, price).toString(), rules);
        else
            texts.skuProps += tag(piece, price);
        texts.skuProps += u':';
        texts.skuProps += tag(piece, quantity);
        texts.skuProps += u':';
        texts.skuProps += tag(piece, outerId);
        texts.skuProps += u':';
        texts.skuProps += skuProperties;
        texts.skuProps += u';';
    }
    return texts;
}

ItemExtraction ProcessXML_Source(const ExtractionInput &input)
{
    const QString &response = input.Response;
    // Tags that also occur inside the SKU block, such as price and outer_id, take whichever
    // occurrence comes first in the answer.
    const auto tag = [&response](const char16_t *name) {
        return TagValue(response, QString::fromUtf16(name));
    };

    ItemExtraction result;
    ItemRecord &r = result.record;

    const QString numIid = tag(u"num_iid");
    r[C::Title] = ApplyTitleRules(tag(u"title"), input.Rules);
    r[C::Cid] = tag(u"cid");
    r[C::SellerCids] = tag(u"seller_cids");
    r[C::StuffStatus] = stuffStatus(tag(u"stuff_status"));
    r[C::LocationState] = tag(u"state");
    r[C::LocationCity] = tag(u"city");
    r[C::ItemType] = tag(u"type") == u"auction" ? QStringLiteral("2") : QStringLiteral("1");
    // The page price first: the rules change the price the seller's list chose.
    r[C::Price] = ApplyPriceRule(pagePrice(input, numIid, tag(u"price")), input.Rules);
    r[C::AuctionIncrement] = orDefault(tag(u"increment"), QStringLiteral("0"));
    r[C::Num] = tag(u"num");
    r[C::ValidThru] = tag(u"valid_thru");
    r[C::FreightPayer] =
        tag(u"freight_payer") == u"buyer" ? QStringLiteral("2") : QStringLiteral("1");
    r[C::PostFee] = tag(u"post_fee");
    r[C::EmsFee] = tag(u"ems_fee");
    r[C::ExpressFee] = tag(u"express_fee");
    r[C::HasInvoice] = yesUnlessFalse(tag(u"has_invoice"));
    r[C::HasWarranty] = yesUnlessFalse(tag(u"has_warranty"));
    r[C::ApproveStatus] = QStringLiteral("2");
    r[C::HasShowcase] = yesUnlessFalse(tag(u"has_showcase"));
    r[C::ListTime] = tag(u"list_time");
    r[C::CateProps] = tag(u"props");
    r[C::PostageId] = QStringLiteral("0");
    r[C::HasDiscount] = yesUnlessFalse(tag(u"has_discount"));
    r[C::Modified] = tag(u"modified");
    r[C::AuctionPoint] = tag(u"auction_point");

    PictureEntries itemPictures = CollectItemPictures(response, input.PictureFolder);
    PictureEntries propertyPictures = CollectPropertyPictures(response, input.PictureFolder);
    // Item entries come before property entries in both the picture and status texts, so the two
    // texts stay aligned.
    r[C::Picture] = itemPictures.picture + propertyPictures.picture;
    r[C::PictureStatus] = itemPictures.pictureStatus + propertyPictures.pictureStatus;
    result.itemPictures = std::move(itemPictures.job);
    result.propertyPictures = std::move(propertyPictures.job);

    // DescLocal and ClearLink decide how the description's pictures and links are rewritten; the
    // rewrite also yields the job for the description worker.
    RewrittenDescription description =
        RewriteDescription(tag(u"desc"), input.DescFolder, input.DescLocal, input.ClearLink);
    r[C::Description] = description.text;
    result.descPictures = std::move(description.job);

    const SkuTexts skus = ReadSkuTexts(response, input.PagePrice, r[C::Price], input.Rules);
    r[C::SkuProps] = skus.skuProps;
    r[C::PropAlias] = skus.propAlias;

    r[C::InputPids] = tag(u"input_pids");
    r[C::InputValues] = tag(u"input_str");
    r[C::OuterId] = tag(u"outer_id");
    // The property names are consulted only when the answer's outer_id is empty.
    if (r[C::OuterId].isEmpty())
        r[C::OuterId] = outerIdFromProps(tag(u"props_name"));
    r[C::AutoFill] = autoFill(tag(u"auto_fill"));
    r[C::NumId] = numIid;
    r[C::LocalCid] = QStringLiteral("0");
    r[C::UserName] = tag(u"nick");
    r[C::SyncStatus] = QStringLiteral("1");
    r[C::IsLightingConsigment] = QStringLiteral("28");
    r[C::IsXinpin] = QStringLiteral("220");
    r[C::Features] = tag(u"features");
    r[C::Buyareatype] = tag(u"buyareatype");
    // An empty tag takes the fixed default given here.
    r[C::GlobalStockType] = orDefault(tag(u"global_stock_type"), QStringLiteral("1704753246"));
    r[C::GlobalStockCountry] = tag(u"global_stock_country");
    r[C::SubStockType] = orDefault(tag(u"sub_stock"), QStringLiteral("1"));
    r[C::ItemSize] = tag(u"item_size");
    r[C::ItemWeight] = tag(u"item_weight");
    r[C::SellPromise] = yesUnlessFalse(tag(u"sell_promise"));
    r[C::CustomDesignFlag] = tag(u"custom_made_type_id");
    r[C::WirelessDesc] = tag(u"wireless_desc");
    r[C::Barcode] = tag(u"barcode");
    r[C::Newprepay] = QStringLiteral("1");
    r[C::Subtitle] = tag(u"sell_point");

    // The debug lines are read from the finished record, so they show the values after the rules
    // and the defaults.
    result.debugLines = debugLines(r);
    result.ItemLine = BuildItemLine(r, input.Version56 ? PackageFormat::V56 : PackageFormat::V55);
    // The row's completion count starts from this value: 1 when description pictures are made
    // local, 2 when they are not.
    result.DoneSignals = input.DescLocal ? 1 : 2;
    return result;
}
