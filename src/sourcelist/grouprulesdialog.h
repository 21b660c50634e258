#pragma once

#include <QDialog>
#include <QSqlDatabase>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// "规则": the price and title rules of one group, read from the store when the window shows
// and stored by OK when every field is right; a wrong field is named and nothing is stored.
class GroupRulesDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit GroupRulesDialog(QSqlDatabase db, QWidget *parent = nullptr);

    // The group whose rules the window edits, by its stored name (partition 0); set before
    // the window is shown.
    void setGroupName(const QString &name) { m_groupName = name; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void _OKClick();

    QSqlDatabase m_db;
    QString m_groupName;
    qint64 m_group = -1; // its Uniqid once found
    QLabel *_GroupName = nullptr;
    QLineEdit *_PriceFactor = nullptr;
    QLineEdit *_PriceAdded = nullptr;
    QComboBox *_PriceRounding = nullptr;
    QPlainTextEdit *_TitleReplace = nullptr;
    QLineEdit *_MaxTitleBytes = nullptr;
};
