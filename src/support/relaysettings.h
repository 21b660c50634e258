#pragma once

#include "appsettings.h"

#include <QString>

// The relay values a seller types into the settings window, checked before they are saved.
enum class RelayField
{
    None,
    AppKey,
    AppSecret,
    AccountCode,
    TipsBaseURL
};

struct RelayFault
{
    RelayField field = RelayField::None; // None: the values can be saved
    QString text;                        // what to tell the seller, naming the field
};

// The first fault of the [Relay] values of `settings`, in the order of the window's fields.
// The app key, app secret and account code are required and hold no line break and no blank
// at either end; the key and the secret no blank at all. The tips address is an http or https
// address with a host, ending in "/" since the tips file name is appended to it directly.
// Texts never quote a value, so a secret is never shown.
[[nodiscard]] RelayFault RelaySettingsFault(const AppSettings &settings);

// `settings` with the [Relay] values taken from `relay`.
[[nodiscard]] AppSettings WithRelayValues(AppSettings settings, const AppSettings &relay);
