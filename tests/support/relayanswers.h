#pragma once

// The relay as the tests, the benchmarks, the soak and the demo stand it in: taking a signed
// item request apart and building the answers the relay gives. Nothing here listens; the
// servers that do are in relayharness.h and the demo.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// An item request as the program posts it: the eight sorted parameter lines joined by "&",
// then "&sign=" and the signature, then the account code, version and shop kind.
struct RelayRequest
{
    QStringList lines;                  // "key=value", as signed
    QString signature;                  // the 32 digits after "&sign="
    QHash<QString, QString> parameters; // of the lines
    QHash<QString, QString> trailing;   // after the signature: codeid, lqversion, tmortb

    // Nothing when the body carries no signature.
    [[nodiscard]] static std::optional<RelayRequest> parse(const QByteArray &body);
    // Whether the eight lines are signed with `secret` the way the relay checks it.
    [[nodiscard]] bool signedWith(const QString &secret) const;
    // A parameter or a trailing field, as it was sent (percent-encoded).
    [[nodiscard]] QString value(const QString &key) const;
};

// Whether `body` is an item request signed with `secret`.
[[nodiscard]] bool SignedCorrectly(const QByteArray &body, const QString &secret);

// The value of `key` in a form body, as it was sent; empty when missing.
[[nodiscard]] QString BodyValue(const QByteArray &body, const QByteArray &key);

// The relay's error answer.
[[nodiscard]] QByteArray RelayErrorAnswer(int code, const QString &msg, const QString &subCode,
                                          const QString &subMsg);

// `answer` with its item's id replaced by `id`: a fixture answer for another row.
[[nodiscard]] QByteArray WithItemId(QByteArray answer, const QString &id);

// An item the relay answers, made up for runs of many rows: each property picture comes with
// one SKU, and the escaped description shows the description pictures between paragraphs.
struct RelayItem
{
    QString id{};
    QStringList itemPictures{};     // addresses
    QStringList propertyPictures{}; // addresses
    QStringList descPictures{};     // addresses
    int descriptionBytes = 0;       // the description is at least this long
};

[[nodiscard]] QByteArray RelayItemAnswer(const RelayItem &item);

// A picture's body: a JPEG's first bytes, then filler up to `bytes`; `seed` varies the filler.
[[nodiscard]] QByteArray PictureBody(int bytes, char seed = 0);
