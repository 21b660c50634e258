#pragma once

#include <QString>

// The start-up steps of the main window that need no window.

// The relay server address: the text between "<remoteip>" and "</remoteip>" of
// "http://" + makerSite + "/remoteip.htm", trimmed; `defaultHost` when the file has no such
// text or cannot be had; `fallbackHost` when the address cannot even be formed.
QString DiscoverRelayHost(const QString &makerSite, const QString &defaultHost,
                          const QString &fallbackHost);

// "岚鹊宝贝助手 V" + the first two numbers of the version ("2.10.0.0" gives V2.10).
QString WindowCaption(const QString &version);
// "岚鹊宝贝助手 V" + the whole version.
QString TrayHint(const QString &version);
