#include "relaysettings.h"

#include <QUrl>

#include <algorithm>

namespace {

bool isBlank(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control;
}

bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The fault of a required one-line value, empty when there is none.
QString lineFault(const QString &value, const QString &name, bool innerBlanks)
{
    if (value.isEmpty())
        return QStringLiteral("请填写%1.").arg(name);
    if (std::any_of(value.cbegin(), value.cend(), isLineBreak))
        return QStringLiteral("%1不能含有换行.").arg(name);
    if (isBlank(value.front()) || isBlank(value.back()))
        return QStringLiteral("%1的首尾不能有空格.").arg(name);
    if (!innerBlanks && std::any_of(value.cbegin(), value.cend(), isBlank))
        return QStringLiteral("%1不能含有空格.").arg(name);
    return {};
}

QString tipsAddressFault(const QString &value)
{
    const QString name = QStringLiteral("提示信息地址");
    if (const QString fault = lineFault(value, name, false); !fault.isEmpty())
        return fault;
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return QStringLiteral("%1须是 http:// 或 https:// 开头、不带 ? 和 # 的网址, 例如 "
                              "http://www.example.com/tips/ .")
            .arg(name);
    if (!url.path().endsWith(u'/'))
        return QStringLiteral("%1须以 / 结尾, 提示文件名直接接在它的后面.").arg(name);
    return {};
}

} // namespace

RelayFault RelaySettingsFault(const AppSettings &settings)
{
    const struct
    {
        RelayField field;
        QString fault;
    } checks[] = {
        {RelayField::AppKey, lineFault(settings.AppKey, QStringLiteral("App Key"), false)},
        {RelayField::AppSecret, lineFault(settings.AppSecret, QStringLiteral("App Secret"), false)},
        {RelayField::AccountCode,
         lineFault(settings.AccountCode, QStringLiteral("账号代码"), true)},
        {RelayField::TipsBaseURL, tipsAddressFault(settings.TipsBaseURL)},
    };
    for (const auto &check : checks)
        if (!check.fault.isEmpty())
            return {check.field, check.fault};
    return {};
}

AppSettings WithRelayValues(AppSettings settings, const AppSettings &relay)
{
    settings.AppKey = relay.AppKey;
    settings.AppSecret = relay.AppSecret;
    settings.AccountCode = relay.AccountCode;
    settings.NoticeText = relay.NoticeText;
    settings.TipsBaseURL = relay.TipsBaseURL;
    return settings;
}
