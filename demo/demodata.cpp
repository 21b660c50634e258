/*
 * Builds a fixed catalogue of four demo items with their pictures and serves it in the shapes the
 * rest of the program reads. makeItems fills the items once, and DemoItems keeps them in a
 * function-local static that every other entry point reads. DemoPictures flattens all of their
 * pictures into one list. DemoItemAnswer renders one item as an XML item-get response whose
 * picture URLs are baseUrl plus each picture's path. DemoItemLines renders the items as link
 * lines, and DemoAppSettings points every remote host setting at one host:port.
 */
#include "demodata.h"

#include <QPair>

#include <algorithm>

namespace {

// The path is "/pics/<numIid>/<name>", so pictures of different items never collide; for example,
// item 41000000101 with name main-1.png gives "/pics/41000000101/main-1.png". Callers put baseUrl
// in front of this path when it goes into a response.
DemoPicture picture(const QString &numIid, const QString &name, const QColor &colour,
                    const QString &label, const QString &caption, const QSize &size)
{
    return {QStringLiteral("/pics/") + numIid + QLatin1Char('/') + name, colour, label, caption,
            size};
}

// Square main pictures, numbered per item.
QList<DemoPicture> mainPictures(const QString &numIid, const QString &caption,
                                const QList<QColor> &colours)
{
    QList<DemoPicture> pictures;
    // Makes one 400x400 picture per colour, numbered from 1, so an empty colour list gives no
    // pictures. For three colours with caption "T恤", the second is main-2.png with label "2" and
    // caption "T恤 主图 2".
    for (int i = 0; i < colours.size(); ++i) {
        const QString number = QString::number(i + 1);
        pictures.append(picture(numIid, QStringLiteral("main-%1.png").arg(number), colours.at(i),
                                number, caption + QStringLiteral(" 主图 ") + number,
                                QSize(400, 400)));
    }
    return pictures;
}

// The caller supplies the number, which becomes both the file name prop-N.png and the label. Two
// calls with the same number for one item would therefore share a path. The properties string ties
// the picture to the matching SKU properties.
DemoPropertyPicture propertyPicture(const QString &numIid, int number, const QString &properties,
                                    const QColor &colour, const QString &caption)
{
    const QString text = QString::number(number);
    return {properties, picture(numIid, QStringLiteral("prop-%1.png").arg(text), colour, text,
                                caption, QSize(160, 160))};
}

// Named after their item too: every item of a package puts its description pictures into one
// folder, under the last part of their address.
QList<DemoPicture> descPictures(const QString &numIid, const QString &caption,
                                const QList<QColor> &colours)
{
    QList<DemoPicture> pictures;
    for (int i = 0; i < colours.size(); ++i) {
        const QString number = QString::number(i + 1);
        // The file name repeats numIid, so item 41000000101 gets
        // "/pics/41000000101/41000000101-desc-1.jpg". Each picture is 750x320 and is numbered from
        // 1 like the main pictures.
        pictures.append(picture(numIid, QStringLiteral("%1-desc-%2.jpg").arg(numIid, number),
                                colours.at(i), number, caption + QStringLiteral(" 详情 ") + number,
                                QSize(750, 320)));
    }
    return pictures;
}

// Each item's props lists pid:vid pairs separated by ';'. propsName repeats each pair with a name
// and a value appended, and every SKU's properties string is one of the colour pairs in props. The
// four items cover different cases: full data, a missing outerId, a missing alias, and no SKUs or
// property pictures.
QList<DemoItem> makeItems()
{
    QList<DemoItem> items;

    DemoItem shirt;
    shirt.numIid = QStringLiteral("41000000101");
    shirt.title = QStringLiteral("纯棉短袖T恤 男款 夏季新款");
    shirt.nick = QStringLiteral("演示小店");
    shirt.cid = QStringLiteral("50000436");
    shirt.price = QStringLiteral("59.00");
    shirt.num = QStringLiteral("120");
    shirt.sales = QStringLiteral("356");
    shirt.state = QStringLiteral("浙江");
    shirt.city = QStringLiteral("杭州");
    shirt.outerId = QStringLiteral("DEMO-T01");
    shirt.props = QStringLiteral("20000:3275069;1627207:28341;1627207:28338;1627207:28320");
    shirt.propsName = QStringLiteral("20000:3275069:品牌:演示;1627207:28341:颜色分类:黑色;"
                                     "1627207:28338:颜色分类:蓝色;1627207:28320:颜色分类:白色");
    shirt.sellPoint = QStringLiteral("精梳棉 透气不闷");
    // The white SKU has a higher price than the item's own 59.00, so the item price and the SKU
    // prices differ in the answer.
    shirt.skus = {
        {QStringLiteral("1627207:28341"), QStringLiteral("1627207:28341:颜色分类:黑色"),
         QStringLiteral("1627207:28341:经典黑"), QStringLiteral("59.00"), QStringLiteral("40"),
         QStringLiteral("DEMO-T01-BK")},
        {QStringLiteral("1627207:28338"), QStringLiteral("1627207:28338:颜色分类:蓝色"),
         QStringLiteral("1627207:28338:天空蓝"), QStringLiteral("59.00"), QStringLiteral("50"),
         QStringLiteral("DEMO-T01-BL")},
        {QStringLiteral("1627207:28320"), QStringLiteral("1627207:28320:颜色分类:白色"),
         QStringLiteral("1627207:28320:奶油白"), QStringLiteral("62.00"), QStringLiteral("30"),
         QStringLiteral("DEMO-T01-WH")},
    };
    // Three colours give main-1.png to main-3.png, which DemoItemAnswer lists at positions 0 to 2.
    shirt.itemPictures = mainPictures(
        shirt.numIid, QStringLiteral("T恤"),
        {QColor(0x2e, 0x7d, 0x32), QColor(0x1e, 0x88, 0xe5), QColor(0xf9, 0xa8, 0x25)});
    shirt.propertyPictures = {
        propertyPicture(shirt.numIid, 1, QStringLiteral("1627207:28341"), QColor(0x21, 0x21, 0x21),
                        QStringLiteral("黑色")),
        propertyPicture(shirt.numIid, 2, QStringLiteral("1627207:28338"), QColor(0x42, 0x9b, 0xe0),
                        QStringLiteral("蓝色")),
        propertyPicture(shirt.numIid, 3, QStringLiteral("1627207:28320"), QColor(0xbd, 0xbd, 0xbd),
                        QStringLiteral("白色")),
    };
    shirt.descriptionText = QStringLiteral("100% 精梳棉，夏季清爽透气。尺码请参考下图。");
    shirt.descPictures = descPictures(shirt.numIid, QStringLiteral("T恤"),
                                      {QColor(0x38, 0x8e, 0x3c), QColor(0x00, 0x89, 0x7b)});
    items.append(shirt);

    DemoItem mug;
    mug.numIid = QStringLiteral("41000000102");
    mug.title = QStringLiteral("北欧风陶瓷马克杯 带盖 350ml");
    mug.nick = QStringLiteral("演示小店");
    mug.cid = QStringLiteral("50016557");
    mug.price = QStringLiteral("35.00");
    mug.num = QStringLiteral("80");
    mug.sales = QStringLiteral("87");
    mug.state = QStringLiteral("江西");
    mug.city = QStringLiteral("景德镇");
    // No outerId is set here, so DemoItemAnswer leaves out the item-level outer_id element. Both
    // SKUs below also leave their last field empty, so no SKU outer_id is written either.
    mug.props = QStringLiteral("20000:3275069;1627207:3232483;1627207:3232482");
    // No outer_id anywhere in the answer: the package takes the 货号 of props_name.
    mug.propsName = QStringLiteral("20000:3275069:品牌:演示;13021751:3381429:货号:DEMO-M02;"
                                   "1627207:3232483:颜色分类:雾白;1627207:3232482:颜色分类:墨绿");
    mug.sellPoint = QStringLiteral("手工上釉 可进洗碗机");
    mug.skus = {
        {QStringLiteral("1627207:3232483"), QStringLiteral("1627207:3232483:颜色分类:雾白"),
         QStringLiteral("1627207:3232483:雾白色"), QStringLiteral("35.00"), QStringLiteral("45"),
         QString()},
        {QStringLiteral("1627207:3232482"), QStringLiteral("1627207:3232482:颜色分类:墨绿"),
         QStringLiteral("1627207:3232482:墨绿色"), QStringLiteral("38.00"), QStringLiteral("35"),
         QString()},
    };
    mug.itemPictures = mainPictures(mug.numIid, QStringLiteral("马克杯"),
                                    {QColor(0x8d, 0x6e, 0x63), QColor(0x5d, 0x40, 0x37)});
    mug.propertyPictures = {
        propertyPicture(mug.numIid, 1, QStringLiteral("1627207:3232483"),
                        QColor(0xee, 0xee, 0xee).darker(115), QStringLiteral("雾白")),
        propertyPicture(mug.numIid, 2, QStringLiteral("1627207:3232482"), QColor(0x1b, 0x5e, 0x20),
                        QStringLiteral("墨绿")),
    };
    mug.descriptionText = QStringLiteral("景德镇手工陶瓷，釉面光滑，带防尘杯盖。");
    mug.descPictures =
        descPictures(mug.numIid, QStringLiteral("马克杯"), {QColor(0x79, 0x55, 0x48)});
    // Only this item has a background. It shows up in DemoPictures and as a table in its
    // description HTML.
    mug.background =
        picture(mug.numIid, mug.numIid + QStringLiteral("-desc-bg.jpg"), QColor(0xd7, 0xcc, 0xc8),
                QStringLiteral("B"), QStringLiteral("马克杯 背景"), QSize(750, 200));
    items.append(mug);

    DemoItem earphones;
    earphones.numIid = QStringLiteral("52000000201");
    // The mall flag selects the other item host in DemoItemLines and has no effect on the XML
    // answer.
    earphones.mall = true;
    earphones.title = QStringLiteral("无线蓝牙耳机 降噪版");
    earphones.nick = QStringLiteral("演示数码旗舰店");
    earphones.cid = QStringLiteral("50005050");
    earphones.price = QStringLiteral("299.00");
    earphones.num = QStringLiteral("500");
    earphones.sales = QStringLiteral("1203");
    earphones.state = QStringLiteral("广东");
    earphones.city = QStringLiteral("深圳");
    earphones.outerId = QStringLiteral("DEMO-E03");
    earphones.props = QStringLiteral("20000:3275069;1627207:28341;1627207:28320");
    earphones.propsName = QStringLiteral("20000:3275069:品牌:演示;1627207:28341:颜色分类:黑色;"
                                         "1627207:28320:颜色分类:白色");
    earphones.sellPoint = QStringLiteral("主动降噪 续航 30 小时");
    // The white one has no alias of its own.
    earphones.skus = {
        {QStringLiteral("1627207:28341"), QStringLiteral("1627207:28341:颜色分类:黑色"),
         QStringLiteral("1627207:28341:曜石黑"), QStringLiteral("299.00"), QStringLiteral("300"),
         QStringLiteral("DEMO-E03-BK")},
        {QStringLiteral("1627207:28320"), QStringLiteral("1627207:28320:颜色分类:白色"), QString(),
         QStringLiteral("309.00"), QStringLiteral("200"), QStringLiteral("DEMO-E03-WH")},
    };
    // Four main pictures here give four item_img entries at positions 0 to 3.
    earphones.itemPictures = mainPictures(earphones.numIid, QStringLiteral("耳机"),
                                          {QColor(0x37, 0x47, 0x4f), QColor(0x54, 0x6e, 0x7a),
                                           QColor(0x78, 0x90, 0x9c), QColor(0x26, 0x32, 0x38)});
    earphones.propertyPictures = {
        propertyPicture(earphones.numIid, 1, QStringLiteral("1627207:28341"),
                        QColor(0x21, 0x21, 0x21), QStringLiteral("曜石黑")),
        propertyPicture(earphones.numIid, 2, QStringLiteral("1627207:28320"),
                        QColor(0xb0, 0xbe, 0xc5), QStringLiteral("白色")),
    };
    earphones.descriptionText = QStringLiteral("蓝牙 5.3，双麦降噪，通话清晰。");
    earphones.descPictures = descPictures(
        earphones.numIid, QStringLiteral("耳机"),
        {QColor(0x45, 0x5a, 0x64), QColor(0x3f, 0x51, 0xb5), QColor(0x67, 0x3a, 0xb7)});
    items.append(earphones);

    DemoItem towels;
    towels.numIid = QStringLiteral("52000000202");
    towels.mall = true;
    towels.title = QStringLiteral("加厚纯棉浴巾 两条装");
    towels.nick = QStringLiteral("演示家居旗舰店");
    towels.cid = QStringLiteral("50008563");
    towels.price = QStringLiteral("79.90");
    towels.num = QStringLiteral("260");
    towels.sales = QStringLiteral("45");
    towels.state = QStringLiteral("山东");
    towels.city = QStringLiteral("高阳");
    towels.outerId = QStringLiteral("DEMO-H04");
    towels.props = QStringLiteral("20000:3275069");
    towels.propsName = QStringLiteral("20000:3275069:品牌:演示");
    towels.sellPoint = QStringLiteral("A 类纺织品 吸水不掉毛");
    // An item without SKUs and without property pictures.
    towels.itemPictures = mainPictures(towels.numIid, QStringLiteral("浴巾"),
                                       {QColor(0xe9, 0x1e, 0x63), QColor(0xf0, 0x62, 0x92)});
    towels.descriptionText = QStringLiteral("新疆长绒棉，加厚 500 克，两条装。");
    towels.descPictures =
        descPictures(towels.numIid, QStringLiteral("浴巾"), {QColor(0xad, 0x14, 0x57)});
    items.append(towels);

    return items;
}

// Text content of an element: the relay escapes the three markup characters.
QString escaped(const QString &text)
{
    // '&' must be replaced first, or the '&' of each "&lt;" and "&gt;" would be escaped again into
    // "&amp;lt;". For example, "a<b&c" becomes "a&lt;b&amp;c". Quotes are left as they are.
    QString result = text;
    result.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    result.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    result.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return result;
}

QString element(const QString &name, const QString &content)
{
    // Content goes in unchanged, so callers escape text first; nested calls pass already-built
    // markup on purpose.
    return QLatin1Char('<') + name + QLatin1Char('>') + content + QStringLiteral("</") + name +
           QLatin1Char('>');
}

QString listElement(const QString &name, const QString &content)
{
    // Same as element but with a list="true" attribute on the opening tag, which marks the
    // repeated children.
    return QLatin1Char('<') + name + QStringLiteral(" list=\"true\">") + content +
           QStringLiteral("</") + name + QLatin1Char('>');
}

QString descriptionHtml(const DemoItem &item, const QString &baseUrl)
{
    // descriptionText and the picture captions go into the HTML unescaped. DemoItemAnswer later
    // escapes the whole HTML once with toHtmlEscaped, so it travels as text inside the desc
    // element rather than as child elements.
    QString html = QStringLiteral("<p>") + item.descriptionText + QStringLiteral("</p>");
    for (const DemoPicture &picture : item.descPictures)
        html += QStringLiteral("<p><img src=\"") + baseUrl + picture.path +
                QStringLiteral("\" alt=\"") + picture.caption + QStringLiteral("\"></p>");
    if (item.background)
        html += QStringLiteral("<table width=\"750\" background=\"") + baseUrl +
                item.background->path +
                QStringLiteral("\"><tr><td height=\"200\">&nbsp;</td></tr></table>");
    // The closing link points at baseUrl + "/", the root of the same host that serves the
    // pictures.
    html += QStringLiteral("<p><a href=\"") + baseUrl + QStringLiteral("/\">进店逛逛</a></p>");
    return html;
}

} // namespace

const QList<DemoItem> &DemoItems()
{
    // The list is built on the first call only, since C++ initialises a local static once, even
    // across threads. Later calls return a reference to the same list, which lives until the
    // program exits.
    static const QList<DemoItem> items = makeItems();
    return items;
}

QList<DemoPicture> DemoPictures()
{
    // The pictures come item by item in this order: main, property, description, then the
    // background if there is one. Their paths never repeat, because every path contains the item's
    // numIid and a distinct file name.
    QList<DemoPicture> pictures;
    for (const DemoItem &item : DemoItems()) {
        pictures += item.itemPictures;
        for (const DemoPropertyPicture &property : item.propertyPictures)
            pictures.append(property.picture);
        pictures += item.descPictures;
        if (item.background)
            pictures.append(*item.background);
    }
    return pictures;
}

QByteArray DemoItemAnswer(const DemoItem &item, const QString &baseUrl)
{
    QString itemImgs;
    // Ids and positions count from 0, while the file names count from 1, so main-1.png is item_img
    // id 0, position 0.
    for (int i = 0; i < item.itemPictures.size(); ++i) {
        const QString position = QString::number(i);
        itemImgs +=
            element(QStringLiteral("item_img"),
                    element(QStringLiteral("id"), position) +
                        element(QStringLiteral("position"), position) +
                        element(QStringLiteral("url"), baseUrl + item.itemPictures.at(i).path));
    }
    QString propImgs;
    for (int i = 0; i < item.propertyPictures.size(); ++i) {
        const DemoPropertyPicture &property = item.propertyPictures.at(i);
        propImgs += element(QStringLiteral("prop_img"),
                            element(QStringLiteral("id"), QString::number(i)) +
                                element(QStringLiteral("position"), QString::number(i)) +
                                element(QStringLiteral("properties"), property.properties) +
                                element(QStringLiteral("url"), baseUrl + property.picture.path));
    }
    QString skus;
    // The child elements are written in name order, and outer_id and property_alias are skipped
    // when empty. sku_id is the last three digits of numIid followed by the 1-based index:
    // "41000000101" with its first SKU gives "1011".
    for (int i = 0; i < item.skus.size(); ++i) {
        const DemoSku &sku = item.skus.at(i);
        QString content;
        if (!sku.outerId.isEmpty())
            content += element(QStringLiteral("outer_id"), escaped(sku.outerId));
        content += element(QStringLiteral("price"), sku.price) +
                   element(QStringLiteral("properties"), sku.properties) +
                   element(QStringLiteral("properties_name"), escaped(sku.propertiesName));
        if (!sku.alias.isEmpty())
            content += element(QStringLiteral("property_alias"), escaped(sku.alias));
        content += element(QStringLiteral("quantity"), sku.quantity) +
                   element(QStringLiteral("sku_id"), item.numIid.right(3) + QString::number(i + 1));
        skus += element(QStringLiteral("sku"), content);
    }

    // Fields in name order, as the relay sends them: the item's own price and outer_id come
    // before those of its SKUs, which the program's first-match reading relies on.
    QList<QPair<QString, QString>> fields = {
        {QStringLiteral("approve_status"), QStringLiteral("onsale")},
        {QStringLiteral("auction_point"), QStringLiteral("0")},
        {QStringLiteral("cid"), item.cid},
        {QStringLiteral("desc"), descriptionHtml(item, baseUrl).toHtmlEscaped()},
        {QStringLiteral("ems_fee"), QStringLiteral("20.00")},
        {QStringLiteral("express_fee"), QStringLiteral("10.00")},
        {QStringLiteral("freight_payer"), QStringLiteral("seller")},
        {QStringLiteral("has_discount"), QStringLiteral("false")},
        {QStringLiteral("has_invoice"), QStringLiteral("true")},
        {QStringLiteral("has_showcase"), QStringLiteral("false")},
        {QStringLiteral("has_warranty"), QStringLiteral("true")},
        {QStringLiteral("input_pids"), QString()},
        {QStringLiteral("input_str"), QString()},
        {QStringLiteral("item_weight"), QStringLiteral("0.500")},
        {QStringLiteral("list_time"), QStringLiteral("2026-11-20 10:00:00")},
        {QStringLiteral("location"),
         element(QStringLiteral("city"), item.city) + element(QStringLiteral("state"), item.state)},
        {QStringLiteral("modified"), QStringLiteral("2026-12-01 09:30:00")},
        {QStringLiteral("nick"), escaped(item.nick)},
        {QStringLiteral("num"), item.num},
        {QStringLiteral("num_iid"), item.numIid},
        {QStringLiteral("post_fee"), QStringLiteral("8.00")},
        {QStringLiteral("price"), item.price},
        {QStringLiteral("props"), item.props},
        {QStringLiteral("props_name"), escaped(item.propsName)},
        {QStringLiteral("sell_point"), escaped(item.sellPoint)},
        {QStringLiteral("sell_promise"), QStringLiteral("true")},
        {QStringLiteral("seller_cids"), QString()},
        {QStringLiteral("stuff_status"), QStringLiteral("new")},
        {QStringLiteral("sub_stock"), QStringLiteral("1")},
        {QStringLiteral("title"), escaped(item.title)},
        {QStringLiteral("type"), QStringLiteral("fixed")},
        {QStringLiteral("valid_thru"), QStringLiteral("7")},
    };
    // outer_id is added only when set, and the sort then places it after num_iid and before
    // post_fee and price.
    if (!item.outerId.isEmpty())
        fields.append({QStringLiteral("outer_id"), escaped(item.outerId)});
    // QPair compares by first element and then by second, and no name repeats, so this sorts by
    // field name. body is therefore a run of elements in name order, and insertList relies on that
    // order.
    std::sort(fields.begin(), fields.end());

    QString body;
    for (const auto &[name, content] : fields)
        body += element(name, content);
    // The lists go where their names sort.
    auto insertList = [&](const QString &name, const QString &content, const QString &before) {
        if (content.isEmpty())
            return;
        // The search includes the closing '>', so "<props>" does not match "<props_name>". Because
        // desc content is HTML-escaped and other text is escaped, no field content can contain one
        // of these tags. If the tag were not found, the list would go at the end of the body.
        const qsizetype at = body.indexOf(QLatin1Char('<') + before + QLatin1Char('>'));
        body.insert(at < 0 ? body.size() : at, listElement(name, content));
    };
    // Each call searches the current body afresh, so the three insertions do not depend on each
    // other's order. item_imgs lands between input_str and item_weight, prop_imgs between price
    // and props, and skus between sell_promise and stuff_status.
    insertList(QStringLiteral("item_imgs"), itemImgs, QStringLiteral("item_weight"));
    insertList(QStringLiteral("prop_imgs"), propImgs, QStringLiteral("props"));
    insertList(QStringLiteral("skus"), skus, QStringLiteral("stuff_status"));

    // The response is wrapped as item_get_response/item and encoded as UTF-8, which matches the
    // encoding named in the declaration.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response>") +
            element(QStringLiteral("item"), body) + QStringLiteral("</item_get_response>"))
        .toUtf8();
}

QStringList DemoItemLines()
{
    // A default-constructed AppSettings supplies the item hosts, so these lines use the default
    // hosts, not the demo relay host.
    const AppSettings defaults;
    QStringList lines;
    for (const DemoItem &item : DemoItems()) {
        const QString &host = item.mall ? defaults.TmallItemHost : defaults.TaobaoItemHost;
        lines.append(QStringLiteral("http://") + host + QStringLiteral("/item.htm?id=") +
                     item.numIid + QLatin1Char(',') + item.title + QLatin1Char(',') + item.sales +
                     QLatin1Char(',') + item.price);
    }
    return lines;
}

AppSettings DemoAppSettings(const QString &hostAndPort)
{
    AppSettings settings;
    settings.RelayHost = hostAndPort;
    settings.RelayFallbackHost = hostAndPort;
    settings.MakerSite = hostAndPort;
    settings.TipsBaseURL = QStringLiteral("http://") + hostAndPort + QStringLiteral("/tips/");
    settings.FeedbackMail = QStringLiteral("demo@localhost");
    // The key, secret and account code are taken from the Demo constants as Latin-1; all other
    // settings keep their defaults.
    settings.AppKey = QString::fromLatin1(DemoAppKey);
    settings.AppSecret = QString::fromLatin1(DemoAppSecret);
    settings.AccountCode = QString::fromLatin1(DemoAccountCode);
    settings.NoticeText = QStringLiteral("演示模式:\r\n所有请求都由本机的演示服务器回答");
    return settings;
}
