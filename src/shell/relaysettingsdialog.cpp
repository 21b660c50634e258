#include "relaysettingsdialog.h"

#include "guibase/prompt.h"
#include "support/relaysettings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

RelaySettingsDialog::RelaySettingsDialog(const QString &folder, QWidget *parent,
                                         const QString &defaultsFolder)
    : QDialog(parent), m_folder(folder), m_defaultsFolder(defaultsFolder)
{
    setObjectName(QStringLiteral("frmRelaySettings"));
    setWindowTitle(QStringLiteral("接口设置"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    const auto lineEdit = [this](const char *name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setMinimumWidth(320);
        return edit;
    };
    _AppKey = lineEdit("_AppKey");
    _AppSecret = lineEdit("_AppSecret");
    _AppSecret->setEchoMode(QLineEdit::Password);
    _ShowSecret = new QCheckBox(QStringLiteral("显示"), this);
    _ShowSecret->setObjectName(QStringLiteral("_ShowSecret"));
    connect(_ShowSecret, &QCheckBox::toggled, this, &RelaySettingsDialog::ShowSecretClick);
    _AccountCode = lineEdit("_AccountCode");
    _NoticeText = new QPlainTextEdit(this);
    _NoticeText->setObjectName(QStringLiteral("_NoticeText"));
    _NoticeText->setTabChangesFocus(true);
    _NoticeText->setFixedHeight(_NoticeText->fontMetrics().lineSpacing() * 4);
    _TipsBaseURL = lineEdit("_TipsBaseURL");
    _TipsBaseURL->setPlaceholderText(QStringLiteral("http://www.example.com/tips/"));

    auto *secret = new QHBoxLayout;
    secret->addWidget(_AppSecret, 1);
    secret->addWidget(_ShowSecret);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("App Key:"), _AppKey);
    form->addRow(QStringLiteral("App Secret:"), secret);
    form->addRow(QStringLiteral("账号代码:"), _AccountCode);
    form->addRow(QStringLiteral("公告文字:"), _NoticeText);
    form->addRow(QStringLiteral("提示信息地址:"), _TipsBaseURL);

    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("_OK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("_Cancel"));
    connect(ok, &QPushButton::clicked, this, &RelaySettingsDialog::OKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void RelaySettingsDialog::setSettings(const AppSettings &settings)
{
    m_settings = settings;
    _AppKey->setText(settings.AppKey);
    _AppSecret->setText(settings.AppSecret);
    _ShowSecret->setChecked(false); // the secret shows as dots at each opening
    _AccountCode->setText(settings.AccountCode);
    // The editor breaks lines with "\n"; the setting with "\r\n".
    _NoticeText->setPlainText(
        QString(settings.NoticeText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    _TipsBaseURL->setText(settings.TipsBaseURL);
    _AppKey->setFocus();
}

void RelaySettingsDialog::ShowSecretClick()
{
    _AppSecret->setEchoMode(_ShowSecret->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

AppSettings RelaySettingsDialog::typedSettings() const
{
    AppSettings relay;
    relay.AppKey = _AppKey->text();
    relay.AppSecret = _AppSecret->text();
    relay.AccountCode = _AccountCode->text();
    relay.NoticeText = _NoticeText->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    relay.TipsBaseURL = _TipsBaseURL->text();
    return WithRelayValues(m_settings, relay);
}

QLineEdit *RelaySettingsDialog::fieldOf(RelayField field) const
{
    switch (field) {
    case RelayField::AppKey:
        return _AppKey;
    case RelayField::AppSecret:
        return _AppSecret;
    case RelayField::AccountCode:
        return _AccountCode;
    case RelayField::TipsBaseURL:
        return _TipsBaseURL;
    case RelayField::None:
        break;
    }
    return nullptr;
}

void RelaySettingsDialog::OKClick()
{
    const AppSettings settings = typedSettings();
    if (const RelayFault fault = RelaySettingsFault(settings); !fault.text.isEmpty()) {
        Prompt::warn(this, QStringLiteral("提示"), fault.text);
        if (QLineEdit *field = fieldOf(fault.field)) {
            field->setFocus();
            field->selectAll();
        }
        return;
    }
    if (const QString error =
            SaveAppSettings(m_folder, settings, SettingsScope::Relay, m_defaultsFolder);
        !error.isEmpty()) {
        Prompt::error(this, QStringLiteral("错误"), QStringLiteral("接口设置未能保存: ") + error);
        return;
    }
    m_settings = settings;
    emit settingsSaved(settings);
    accept();
}
