#pragma once

#include <QDialog>
#include <QList>
#include <QSqlDatabase>

class QComboBox;

// Moves the selected rows of the source list to a group of partition 0.
class TfrmMoveToGroup final : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmMoveToGroup(QSqlDatabase db, QWidget *parent = nullptr);

    // The keys of the rows to move; set before the dialog is shown.
    void setRows(const QList<qint64> &keys) { m_keys = keys; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void RzBitBtn1Click();
    void RzBitBtn2Click();

    QSqlDatabase m_db;
    QList<qint64> m_keys;
    QComboBox *_Group = nullptr;
};
