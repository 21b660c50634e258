#include "appsettings.h"

#include <QFile>
#include <QSettings>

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

} // namespace

AppSettings LoadAppSettings(const QString &programFolder)
{
    AppSettings settings;
    QSettings file(programFolder + QLatin1String(SettingsFileName), QSettings::IniFormat);
    for (const Key &key : SettingKeys) {
        const QString name = QLatin1String(key.name);
        if (file.contains(name))
            settings.*key.field = settingText(file.value(name));
    }
    return settings;
}

QString SaveAppSettings(const QString &programFolder, const AppSettings &settings)
{
    const QString path = programFolder + QLatin1String(SettingsFileName);
    // Create the file owner-only first: the rewrite keeps the permissions of the file it
    // replaces, so the secrets are never readable by others, not even for a moment.
    if (!QFile::exists(path)) {
        QFile created(path);
        if (!created.open(QIODevice::WriteOnly) ||
            !created.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            return QStringLiteral("无法写入 ") + path;
    }
    {
        QSettings file(path, QSettings::IniFormat);
        for (const Key &key : SettingKeys)
            file.setValue(QLatin1String(key.name), settings.*key.field);
        file.sync();
        if (file.status() != QSettings::NoError)
            return QStringLiteral("无法写入 ") + path;
    }
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
        return QStringLiteral("无法设置文件权限 ") + path;
    return {};
}
