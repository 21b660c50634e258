#include "appsettings.h"

#include <QFile>
#include <QSettings>

#include <optional>
#include <utility>

namespace {

struct Key
{
    const char *name;
    QString AppSettings::*field;
};

const Key SettingKeys[] = {
    {"Endpoints/RelayHost", &AppSettings::RelayHost},
    {"Endpoints/RelayFallbackHost", &AppSettings::RelayFallbackHost},
    {"Endpoints/MakerSite", &AppSettings::MakerSite},
    {"Endpoints/TaobaoItemHost", &AppSettings::TaobaoItemHost},
    {"Endpoints/TmallItemHost", &AppSettings::TmallItemHost},
    {"Endpoints/TaobaoDomain", &AppSettings::TaobaoDomain},
    {"Endpoints/TmallDomain", &AppSettings::TmallDomain},
    {"Endpoints/MarketplaceAssetDomains", &AppSettings::MarketplaceAssetDomains},
    {"Endpoints/FeedbackMail", &AppSettings::FeedbackMail},
    {"Relay/AppKey", &AppSettings::AppKey},
    {"Relay/AppSecret", &AppSettings::AppSecret},
    {"Relay/AccountCode", &AppSettings::AccountCode},
    {"Relay/NoticeText", &AppSettings::NoticeText},
    {"Relay/TipsBaseURL", &AppSettings::TipsBaseURL},
    {"Update/PublicKey", &AppSettings::PublicKey},
};

// QSettings reads an unquoted value with commas as a list; the value is one text.
QString settingText(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void readSettingsFile(const QString &folder, AppSettings &settings)
{
    QSettings file(folder + QLatin1String(SettingsFileName), QSettings::IniFormat);
    for (const Key &key : SettingKeys) {
        const QString name = QLatin1String(key.name);
        if (file.contains(name))
            settings.*key.field = settingText(file.value(name));
    }
}

} // namespace

AppSettings LoadAppSettings(const QString &folder, const QString &defaultsFolder)
{
    AppSettings settings;
    if (!defaultsFolder.isEmpty() && defaultsFolder != folder)
        readSettingsFile(defaultsFolder, settings);
    readSettingsFile(folder, settings);
    return settings;
}

QString SaveAppSettings(const QString &folder, const AppSettings &settings, SettingsScope scope,
                        const QString &defaultsFolder)
{
    // Over shipped defaults, a value changed to what they give is not pinned in the user's
    // file, so that a later package's defaults still reach the user; a value not changed in
    // this save stays in the file as it is.
    const bool layered = !defaultsFolder.isEmpty() && defaultsFolder != folder;
    const AppSettings base = layered ? LoadAppSettings(defaultsFolder) : AppSettings{};
    AppSettings current = base; // what a read gives now: the user's file over the defaults
    if (layered)
        readSettingsFile(folder, current);
    const QString path = folder + QLatin1String(SettingsFileName);
    const QString failed = QStringLiteral("无法写入 ") + path;
    // Create the file owner-only first: the rewrite keeps the permissions of the file it
    // replaces, so the secrets are never readable by others, not even for a moment.
    const bool created = !QFile::exists(path);
    if (created) {
        QFile newFile(path);
        if (!newFile.open(QIODevice::WriteOnly))
            return failed;
        if (!newFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
            newFile.remove();
            return failed;
        }
    }
    bool written = false;
    {
        QSettings file(path, QSettings::IniFormat);
        QList<std::pair<QString, std::optional<QVariant>>> before;
        for (const Key &key : SettingKeys) {
            const QString name = QLatin1String(key.name);
            if (scope == SettingsScope::Relay && !name.startsWith(QLatin1String("Relay/")))
                continue;
            if (layered && settings.*key.field == current.*key.field)
                continue;
            before.append(
                {name, file.contains(name) ? std::optional(file.value(name)) : std::nullopt});
            if (layered && settings.*key.field == base.*key.field)
                file.remove(name);
            else
                file.setValue(name, settings.*key.field);
        }
        file.sync();
        written = file.status() == QSettings::NoError;
        if (!written) {
            // QSettings keeps what it could not write for the next reader of the same file,
            // who would take it for saved: put back what the file holds.
            for (const auto &[name, value] : before) {
                if (value)
                    file.setValue(name, *value);
                else
                    file.remove(name);
            }
        }
    }
    if (!written) {
        if (created)
            QFile::remove(path);
        return failed;
    }
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
        return QStringLiteral("无法设置文件权限 ") + path;
    return {};
}
