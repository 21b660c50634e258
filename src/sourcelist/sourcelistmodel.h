#pragma once

#include "sourcerow.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QList>

// The background of list row `index`: six pale colours in turn.
QColor SetFillColor(int index);

// The rows of the source list for its view: status with check mark and icon, then link,
// title, sales, price, id and remark. Very long texts are shown shortened; row() keeps them
// whole.
class SourceListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit SourceListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setStatusIcons(const QList<QIcon> &icons) { m_statusIcons = icons; }

    const QList<SourceRow> &rows() const { return m_rows; }
    const SourceRow &row(int index) const { return m_rows.at(index); }
    void setRows(QList<SourceRow> rows);
    void clear() { setRows({}); }

    void setChecked(int row, bool checked);
    void setAllChecked(bool checked);
    void setRowStatus(int row, SourceRow::Status status, const QString &remark);

    // Sorts by list column `column` (0 the status), keeping the check marks with their rows.
    void sortRows(int column, bool ascending);

private:
    QList<SourceRow> m_rows;
    QList<QIcon> m_statusIcons;
};
