#pragma once

#include <QString>

// The endpoint and relay service values from "Orvane.ini" in the data folder. A missing file
// or key takes the built-in default; the maker's hosts default to names under ".invalid"
// until the real addresses are configured.
struct AppSettings
{
    // [Endpoints]; a host may carry a port ("127.0.0.1:8080").
    QString RelayHost = QStringLiteral("relay.orvane.invalid");
    QString RelayFallbackHost = QStringLiteral("relay2.orvane.invalid");
    QString MakerSite = QStringLiteral("www.orvane.invalid");
    QString TaobaoItemHost = QStringLiteral("item.taobao.com");
    QString TmallItemHost = QStringLiteral("detail.tmall.com");
    QString TaobaoDomain = QStringLiteral("taobao.com");
    QString TmallDomain = QStringLiteral("tmall.com");
    // Where the marketplace's own pages take their scripts, styles and pictures from, comma
    // separated; a shop's listing page renders its items only with them.
    QString MarketplaceAssetDomains = QStringLiteral("alicdn.com,tbcdn.cn,taobaocdn.com");
    QString FeedbackMail = QStringLiteral("feedback@orvane.invalid");

    // [Relay]
    QString AppKey;
    QString AppSecret;
    QString AccountCode;
    QString NoticeText;
    QString TipsBaseURL = QStringLiteral("http://www.orvane.invalid/");

    // [Update]: base64 of the raw Ed25519 public key that signs new builds.
    QString PublicKey;
};

inline constexpr char SettingsFileName[] = "Orvane.ini";

// Reads `folder` + "Orvane.ini". With a `defaultsFolder` (an installed copy's program folder),
// the file there is read first and every key of the first file stands over it.
[[nodiscard]] AppSettings LoadAppSettings(const QString &folder,
                                          const QString &defaultsFolder = {});

// Which keys a save writes: all of them, or the [Relay] ones only, leaving every other key of
// the file as it is (the relay settings window changes nothing else).
enum class SettingsScope
{
    All,
    Relay
};

// Writes the settings file, readable by its owner only since it holds the relay secrets.
// Returns an error text, empty on success; on failure the file stays as it was and a later
// read gives what it holds, not the values that were not written.
// With a `defaultsFolder`, only the values that differ from what the files give now are
// saved, and one changed back to what that folder's file (or the built-in default) gives is
// left out of the file, so that a later change of the defaults reaches it.
[[nodiscard]] QString SaveAppSettings(const QString &folder, const AppSettings &settings,
                                      SettingsScope scope = SettingsScope::All,
                                      const QString &defaultsFolder = {});
