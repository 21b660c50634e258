#pragma once

#include "support/appsettings.h"
#include "support/relaysettings.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

// The relay service settings window: app key, app secret, account code, notice text and tips
// address. OK checks them, writes the [Relay] values of Orvane.ini and hands the new settings
// to whoever applies them; on a fault or a failed write it says why and stays open.
class RelaySettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    // Saves into `folder`'s Orvane.ini; over an installed copy's shipped defaults in
    // `defaultsFolder`, values equal to them are not pinned in it.
    explicit RelaySettingsDialog(const QString &folder, QWidget *parent = nullptr,
                                 const QString &defaultsFolder = {});

    // Fills the fields from the settings in use; call before each showing. The other values
    // of `settings` travel unchanged into settingsSaved.
    void setSettings(const AppSettings &settings);

signals:
    // Orvane.ini holds the new values; emitted before the dialog is accepted.
    void settingsSaved(const AppSettings &settings);

private:
    void OKClick();
    void ShowSecretClick();
    [[nodiscard]] AppSettings typedSettings() const;
    [[nodiscard]] QLineEdit *fieldOf(RelayField field) const;

    QString m_folder;
    QString m_defaultsFolder;
    AppSettings m_settings;
    QLineEdit *_AppKey = nullptr;
    QLineEdit *_AppSecret = nullptr;
    QCheckBox *_ShowSecret = nullptr;
    QLineEdit *_AccountCode = nullptr;
    QPlainTextEdit *_NoticeText = nullptr;
    QLineEdit *_TipsBaseURL = nullptr;
};
