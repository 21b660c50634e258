/*
 * Parses a signed item request body into its signed lines, signature and trailing fields, checks
 * the signature by signing the lines again, and builds the relay's XML answers.
 * RelayRequest::parse splits at the first "&sign=", signedWith joins the lines with CRLF and
 * compares the result with SignRequest, and SignedCorrectly chains the two. BodyValue reads a raw
 * field without any of that parsing. RelayItemAnswer pads the escaped description towards a
 * requested size and pairs each property picture with one SKU, while PictureBody makes filler
 * bodies of a given size.
 */
#include "relayanswers.h"

#include "support/signrequest.h"

namespace {

// Splits "key=value&key=value" into its fields.
QHash<QString, QString> formFields(const QStringList &pairs)
{
    QHash<QString, QString> fields;
    for (const QString &pair : pairs) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        // A pair without '=' or with '=' first (an empty key) is dropped. The value keeps any
        // later '=', so "a=b=c" gives a → "b=c". A repeated key keeps its last value, since insert
        // replaces.
        if (equals > 0)
            fields.insert(pair.left(equals), pair.mid(equals + 1));
    }
    return fields;
}

// Only '&', '<' and '>' are escaped, which is enough for element text; quotes stay as they are.
// '&' goes first so the entities added after it are not escaped a second time.
QString escapedXml(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

} // namespace

std::optional<RelayRequest> RelayRequest::parse(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body);
    const QString marker = QStringLiteral("&sign=");
    // The first "&sign=" ends the signed part, even if a later field holds the same text. A body
    // that opens with "sign=" and has no leading '&' gives nothing.
    const qsizetype signAt = text.indexOf(marker);
    if (signAt < 0)
        return std::nullopt;
    RelayRequest request;
    // The lines are kept exactly as split, pairs without '=' included, so signedWith signs what
    // was sent; only parameters drops malformed pairs.
    request.lines = text.left(signAt).split(QLatin1Char('&'));
    request.parameters = formFields(request.lines);
    const QString rest = text.mid(signAt + marker.size());
    const qsizetype end = rest.indexOf(QLatin1Char('&'));
    // The signature runs to the next '&' or to the end: "a=1&sign=ABC&codeid=x" gives signature
    // "ABC" and trailing {codeid: "x"}.
    request.signature = end < 0 ? rest : rest.left(end);
    if (end >= 0)
        request.trailing = formFields(rest.mid(end + 1).split(QLatin1Char('&')));
    return request;
}

bool RelayRequest::signedWith(const QString &secret) const
{
    // Only a request of exactly eight lines can pass. Every line is followed by CRLF, the last one
    // included, and the comparison with the signature is exact, case included.
    return lines.size() == 8 &&
           SignRequest(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), secret) ==
               signature;
}

QString RelayRequest::value(const QString &key) const
{
    // A key in the signed lines wins over the same key after the signature; a key found in neither
    // gives an empty string.
    return parameters.value(key, trailing.value(key));
}

bool SignedCorrectly(const QByteArray &body, const QString &secret)
{
    const std::optional<RelayRequest> request = RelayRequest::parse(body);
    return request && request->signedWith(secret);
}

QString BodyValue(const QByteArray &body, const QByteArray &key)
{
    // Works on the raw bytes, so the value is not decoded. The pair must open with "key=", so
    // "num_iid" does not match "xnum_iid=…", and the first matching pair wins.
    for (const QByteArray &pair : body.split('&')) {
        if (pair.startsWith(key + '='))
            return QString::fromUtf8(pair.mid(key.size() + 1));
    }
    return {};
}

QByteArray RelayErrorAnswer(int code, const QString &msg, const QString &subCode,
                            const QString &subMsg)
{
    // The three texts are escaped, so a message holding '<' or '&' still gives well-formed XML; an
    // empty text gives an empty element.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>") +
            QString::number(code) + QStringLiteral("</code><msg>") + escapedXml(msg) +
            QStringLiteral("</msg><sub_code>") + escapedXml(subCode) +
            QStringLiteral("</sub_code><sub_msg>") + escapedXml(subMsg) +
            QStringLiteral("</sub_msg></error_response>"))
        .toUtf8();
}

QByteArray WithItemId(QByteArray answer, const QString &id)
{
    // 9 is the length of "<num_iid>", so only the text between the tags is replaced. The closing
    // tag is searched from the opening one, and only the first pair is changed. Without both tags
    // in that order, the answer comes back unchanged.
    const qsizetype from = answer.indexOf("<num_iid>");
    const qsizetype to = answer.indexOf("</num_iid>", from);
    if (from >= 0 && to > from)
        answer.replace(from + 9, to - from - 9, id.toUtf8());
    return answer;
}

QByteArray RelayItemAnswer(const RelayItem &item)
{
    const QByteArray paragraph =
        "&lt;p style=&quot;margin:0 auto;&quot;&gt;纯棉宽松短袖T恤，夏季新款，透气舒适，多色可选。"
        "面料柔软亲肤，做工精细，&lt;b&gt;尺码齐全&lt;/b&gt;。&lt;/p&gt;";
    // Picture i is added once the text has reached (i+1)/(shown+1) of descriptionBytes. With 2
    // pictures and 900 bytes, paragraphs are added until 300 bytes, then picture 0 goes in, more
    // paragraphs until 600, then picture 1, then paragraphs until 900. The text always starts with
    // one paragraph, even when descriptionBytes is 0.
    const qsizetype shown = item.descPictures.size();
    QByteArray desc = paragraph;
    for (qsizetype i = 0; i < shown; ++i) {
        while (desc.size() < (i + 1) * item.descriptionBytes / (shown + 1))
            desc += paragraph;
        desc += "&lt;p&gt;&lt;img src=&quot;" + item.descPictures.at(i).toUtf8() +
                "&quot; align=&quot;absmiddle&quot;&gt;&lt;/p&gt;";
    }
    while (desc.size() < item.descriptionBytes)
        desc += paragraph;

    QByteArray itemImages;
    // Both the ids and the positions count from 0 in list order.
    for (qsizetype i = 0; i < item.itemPictures.size(); ++i)
        itemImages += "<item_img><id>" + QByteArray::number(i) + "</id><position>" +
                      QByteArray::number(i) + "</position><url>" +
                      item.itemPictures.at(i).toUtf8() + "</url></item_img>";
    QByteArray propertyImages;
    QByteArray skus;
    // Property picture i and SKU i share one property value built from i, so each picture has
    // exactly one SKU, with quantity 10 + i.
    for (qsizetype i = 0; i < item.propertyPictures.size(); ++i) {
        const QByteArray property = "1627207:2834" + QByteArray::number(i);
        propertyImages += "<prop_img><id>" + QByteArray::number(i) + "</id><position>" +
                          QByteArray::number(i) + "</position><properties>" + property +
                          "</properties><url>" + item.propertyPictures.at(i).toUtf8() +
                          "</url></prop_img>";
        skus += "<sku><outer_id>SKU" + QByteArray::number(i) +
                "</outer_id><price>59.00</price><properties>" + property +
                ";20509:28314</properties><property_alias>" + property + ":色" +
                QByteArray::number(i) + "</property_alias><quantity>" + QByteArray::number(10 + i) +
                "</quantity></sku>";
    }
    // The id appears in num_iid, in outer_id after "T", in props_name and in the title; WithItemId
    // replaces only the num_iid one.
    const QByteArray id = item.id.toUtf8();
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<item_get_response><item>"
           "<approve_status>onsale</approve_status><auction_point>0</auction_point>"
           "<auto_fill></auto_fill><barcode>69012345</barcode><cid>50000671</cid><desc>" +
           desc +
           "</desc><ems_fee>20.00</ems_fee><express_fee>10.00</express_fee>"
           "<freight_payer>buyer</freight_payer><has_discount>false</has_discount>"
           "<has_invoice>true</has_invoice><has_showcase>true</has_showcase>"
           "<has_warranty>false</has_warranty><increment>0</increment>"
           "<input_pids>20000</input_pids><input_str>品牌</input_str>"
           "<item_imgs list=\"true\">" +
           itemImages +
           "</item_imgs><list_time>2014-03-01 10:00:00</list_time><location><city>杭州</city>"
           "<state>浙江</state></location><modified>2014-03-02 10:00:00</modified>"
           "<nick>棉麻小铺</nick><num>46</num><num_iid>" +
           id + "</num_iid><outer_id>T" + id +
           "</outer_id><post_fee>8.00</post_fee><price>59.00</price>"
           "<prop_imgs list=\"true\">" +
           propertyImages +
           "</prop_imgs><props>20000:3275069;1627207:28340;20509:28314</props>"
           "<props_name>20000:3275069:品牌:棉麻;13021751:3381429:货号:T" +
           id + "</props_name><sell_point>夏季新款</sell_point><skus list=\"true\">" + skus +
           "</skus><stuff_status>new</stuff_status><title>纯棉宽松短袖T恤 " + id +
           "</title><type>fixed</type><valid_thru>7</valid_thru></item></item_get_response>";
}

QByteArray PictureBody(int bytes, char seed)
{
    // The fixed four-byte prefix means the body is never shorter than four bytes. Each filler byte
    // is 'A' plus (seed + offset) % 23: with seed 0, byte 4 is 'E' and byte 5 is 'F'.
    QByteArray body("\xFF\xD8\xFF\xE0");
    while (body.size() < bytes)
        body += char('A' + (seed + body.size()) % 23);
    return body;
}
