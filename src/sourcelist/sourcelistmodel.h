#pragma once

#include "sourcerow.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QList>

// The background of list row `index`: six pale colours in turn.
[[nodiscard]] QColor SetFillColor(int index);

// The background and the text colour of a failed row, whatever its place.
[[nodiscard]] QColor FailedRowColor();
[[nodiscard]] QColor FailedTextColor();

// The rows of the source list for its view, one column per SourceColumn: the status with the
// check mark and the icon, then link, title, sales, price, id and remark. Very long texts are
// shown shortened; row() and FullTextRole keep them whole.
class SourceListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role
    {
        UniqidRole = Qt::UserRole, // the row's key in the store, in every column
        FullTextRole,              // the cell's whole text, for copies
    };

    explicit SourceListModel(QObject *parent = nullptr);

    // The column's caption and its width in the view.
    [[nodiscard]] static QString columnCaption(SourceColumn column);
    [[nodiscard]] static int columnWidth(SourceColumn column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The icons of the statuses, by their number; a failed row that has none gets one of its
    // own.
    void setStatusIcons(const QList<QIcon> &icons);

    const QList<SourceRow> &rows() const { return m_rows; }
    const SourceRow &row(int index) const { return m_rows.at(index); }
    // Rows as the store holds them: a row a failed run marked shows as failed.
    void setRows(QList<SourceRow> rows);
    void clear() { setRows({}); }

    // A changed check mark is one the store does not hold yet.
    void setChecked(int row, bool checked);
    void setAllChecked(bool checked);
    // Checks exactly the rows whose last run failed.
    void checkFailedRows();
    // The store holds every row's check mark now.
    void setMarksStored();
    void setRowStatus(int row, SourceRow::Status status, const QString &remark);

    // Sorts by the texts of `column`, keeping the check marks and persistent indexes with their
    // rows.
    void sortRows(SourceColumn column, bool ascending);

private:
    QList<SourceRow> m_rows;
    QList<QIcon> m_statusIcons;
};
