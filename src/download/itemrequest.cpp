/*
 * Builds the signed item-get request for the relay and reads its answer. ItemRequestParameters
 * yields eight key=value lines in case-insensitive order. BuildItemRequest signs those lines
 * joined by CRLF with the app secret, then forms the form body by joining them with "&" and
 * appending the signature, the encoded account code, the client version and the shop kind.
 * ItemNetworkRequest wraps that body's address and Referer for posting, and ReadRelayAnswer
 * decodes the reply and pulls out an error answer's reasons.
 */
#include "itemrequest.h"

#include "support/signrequest.h"
#include "support/textroutines.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

// Sent comma-separated exactly as written, including the empty entry between "modified" and
// "auction_point".
const QString ItemRequestFields = QStringLiteral(
    "title,cid,seller_cids,stuff_status,location.state,location.city,type,price,increment,num,"
    "valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,has_warranty,"
    "approve_status,has_showcase,list_time,desc,props,postage_id,has_discount,modified,,"
    "auction_point,sku.price,sku.quantity,sku.properties,input_pids,input_str,outer_id,"
    "props_name,property_alias,auto_fill,num_iid,nick,features,global_stock_type,sub_stock,"
    "item_size,item_weight,sell_promise,item_img.url,item_img.position,prop_img.url,"
    "prop_img.position,prop_img.properties,global_stock_country,custom_made_type_id,"
    "wireless_desc,barcode,sell_point");

const QByteArray ItemRequestUserAgent =
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; SLCC2; .NET CLR "
    "2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0; .NET4.0C; Tablet "
    "PC 2.0)";

ItemRequestSubject ItemRequestSubjectOf(const QString &storedId, const QString &link)
{
    // The id the row was stored with: a link typed in capitals or holding other parameters
    // does not give it after its first "id=".
    const bool mall = link.contains(QStringLiteral("tmall"), Qt::CaseInsensitive);
    return {TrimBlanks(storedId), mall ? QStringLiteral("TM") : QStringLiteral("TB")};
}

QStringList ItemRequestParameters(const QString &appKey, const QString &itemId,
                                  const QDateTime &now)
{
    // Values go into both the signed text and the body without percent-encoding, so the
    // timestamp's space and colons are sent as they are.
    QStringList lines{
        QStringLiteral("app_key=") + appKey,
        QStringLiteral("fields=") + ItemRequestFields,
        QStringLiteral("format=xml"),
        QStringLiteral("method=xtaobao.item.get"),
        QStringLiteral("num_iid=") + itemId,
        QStringLiteral("sign_method=md5"),
        QStringLiteral("timestamp=") + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
        QStringLiteral("v=2.0"),
    };
    // The lines as written are already in this order (app_key, fields, format, method, num_iid,
    // sign_method, timestamp, v). The sort keeps a newly added line in the order the signature and
    // the body share. stable_sort leaves lines that differ only in case in their written order.
    std::stable_sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return lines;
}

ItemRequest BuildItemRequest(const RelayRequestSettings &settings, const QString &itemId,
                             const QString &shopKind, const QDateTime &now)
{
    const QStringList lines = ItemRequestParameters(settings.AppKey, itemId, now);
    // Every line, the last included, ends with CRLF, for example "app_key=K\r\n…v=2.0\r\n". The
    // sign and the tail parameters are not part of the signed text.
    const QString signedText = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    const QString signature = SignRequest(signedText, settings.AppSecret);

    // head ends with "&codeid=" so that the encoded account code follows it directly in the body.
    const QByteArray head = (lines.join(QLatin1Char('&')) + QStringLiteral("&sign=") + signature +
                             QStringLiteral("&codeid="))
                                .toUtf8();
    const QByteArray tail = (QStringLiteral("&lqversion=") + settings.ClientVersion +
                             QStringLiteral("&tmortb=") + shopKind)
                                .toUtf8();

    ItemRequest request;
    request.address = settings.ServiceURL;
    request.referer = settings.RefererURL.toUtf8();
    // Only the account code goes through EncodeRelayAccountCode. The logged line puts "****" in
    // its place, so the log never holds the code.
    request.body = head + EncodeRelayAccountCode(settings.AccountCode) + tail;
    request.loggedLine = settings.ServiceURL + QLatin1Char('?') + QString::fromUtf8(head) +
                         QStringLiteral("****") + QString::fromUtf8(tail);
    return request;
}

QNetworkRequest ItemNetworkRequest(const ItemRequest &request)
{
    QNetworkRequest networkRequest(QUrl(request.address));
    networkRequest.setHeader(QNetworkRequest::UserAgentHeader, ItemRequestUserAgent);
    networkRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                             QByteArrayLiteral("application/x-www-form-urlencoded"));
    networkRequest.setRawHeader("Referer", request.referer);
    // With manual redirects, a redirect reply reaches ReadRelayAnswer as the answer itself.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(ItemRequestTimeoutMs);
    return networkRequest;
}

RelayAnswer ReadRelayAnswer(const QByteArray &body)
{
    RelayAnswer answer;
    // A fresh decoder per answer, so no partial sequence carries over from an earlier body.
    // Invalid bytes become replacement characters rather than failing.
    QStringDecoder utf8(QStringConverter::Utf8);
    answer.text = utf8.decode(body);
    // A plain substring test: the tag counts wherever it appears in the text.
    answer.isError = answer.text.contains(QStringLiteral("<error_response>"));
    if (answer.isError) {
        const QStringList reasons{
            TextBetween(answer.text, QStringLiteral("<msg>"), QStringLiteral("</msg>")),
            TextBetween(answer.text, QStringLiteral("<sub_code>"), QStringLiteral("</sub_code>")),
            TextBetween(answer.text, QStringLiteral("<sub_msg>"), QStringLiteral("</sub_msg>")),
        };
        // The fixed prefix is followed by msg, sub_code and sub_msg joined by commas. With msg
        // "A", sub_code "B" and sub_msg "C" this gives prefix + "A,B,C".
        answer.errorMessage =
            QStringLiteral("下载失败.\r\n错误原因: ") + reasons.join(QLatin1Char(','));
    }
    return answer;
}
