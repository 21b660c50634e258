#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>

// The item-get request to the relay service, built as data: the window posts it and hands the
// answer back to ReadRelayAnswer.

// What the request takes from the relay settings and the program.
struct RelayRequestSettings
{
    QString AppKey;
    QString AppSecret;  // signs the request, never sent
    QString ServiceURL; // "http://" + Host + "/openapi/getdata.aspx"
    QString RefererURL; // "http://" + Host
    QString AccountCode;
    QString ClientVersion; // four numbers joined by points
};

// The fields the relay is asked for, verbatim (the empty entry after "modified" included).
extern const QString ItemRequestFields;
extern const QByteArray ItemRequestUserAgent;
// Connect, send and receive time-out of the request.
inline constexpr int ItemRequestTimeoutMs = 10000;
// The whole request, however slowly the answer trickles in.
inline constexpr int ItemRequestDeadlineMs = 60000;
// An item record with its description is far below this; more is no answer of the relay.
inline constexpr qint64 ItemAnswerMaxSize = 16 * 1024 * 1024;

struct ItemRequest
{
    QString address;    // ServiceURL
    QByteArray referer; // RefererURL
    QByteArray body;    // the form body, sent as it is
    QString loggedLine; // address + "?" + body with the account code masked, for the debug log
};

// What the relay is asked for a source row.
struct ItemRequestSubject
{
    QString itemId;   // the row's stored item id
    QString shopKind; // "TM" for a mall item, else "TB"
};

// The subject of the row stored with item id `storedId` and the link `link`: the stored id,
// trimmed, and "TM" when the link holds "tmall" in any letter case.
[[nodiscard]] ItemRequestSubject ItemRequestSubjectOf(const QString &storedId, const QString &link);

// The eight parameter lines of the call, sorted as text without regard to case.
[[nodiscard]] QStringList ItemRequestParameters(const QString &appKey, const QString &itemId,
                                                const QDateTime &now);

// The signed request for item `itemId` of a mall ("TM") or an ordinary shop ("TB") at the local
// time `now`. Only the account code is percent-encoded.
[[nodiscard]] ItemRequest BuildItemRequest(const RelayRequestSettings &settings,
                                           const QString &itemId, const QString &shopKind,
                                           const QDateTime &now);

// The network request that posts it: address, agent, form content type, Referer, time-out.
// Redirects are not followed.
[[nodiscard]] QNetworkRequest ItemNetworkRequest(const ItemRequest &request);

struct RelayAnswer
{
    QString text;         // the answer decoded from UTF-8
    bool isError = false; // it holds "<error_response>"
    QString errorMessage; // the message the run ends with when isError
};

// Reads the relay's answer. An error answer carries its message; every other answer, also an
// empty one or one that is no XML, goes on to the extraction.
[[nodiscard]] RelayAnswer ReadRelayAnswer(const QByteArray &body);
