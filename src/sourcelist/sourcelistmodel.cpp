/*
 * Presents SourceRow values as a flat Qt table model. Each row keeps a check mark and a markStored
 * flag telling whether the store already holds that mark. Every check change through setChecked,
 * setAllChecked or checkFailedRows clears markStored, and setMarksStored sets it on all rows once
 * the page has saved them. Display text is cut to ShownTextLength, while FullTextRole and row()
 * give the whole text. sortRows reorders m_rows in place and moves persistent indexes along with
 * their rows.
 */
#include "sourcelistmodel.h"

#include "sourcesort.h"
#include "support/textroutines.h"

#include <QPainter>
#include <QPixmap>

QColor SetFillColor(int index)
{
    static const QColor colours[] = {
        QColor(240, 255, 240), QColor(255, 255, 240), QColor(255, 240, 240),
        QColor(240, 255, 255), QColor(240, 240, 255), QColor(255, 240, 255),
    };
    // The double modulo keeps negative indexes in range. In C++, -1 % 6 is -1; adding 6 gives 5,
    // and % 6 leaves 5.
    return colours[((index % 6) + 6) % 6];
}

QColor FailedRowColor()
{
    return QColor(255, 200, 200);
}

QColor FailedTextColor()
{
    return QColor(170, 0, 0);
}

namespace {

// A red disc with a white cross.
QIcon FailedStatusIcon()
{
    // Drawn once per setStatusIcons call. It covers the Failed status when the icon list given
    // stops short of it.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(210, 40, 40));
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(QPointF(5, 5), QPointF(11, 11));
    painter.drawLine(QPointF(11, 5), QPointF(5, 11));
    painter.end();
    return QIcon(pixmap);
}

// Laying out a text costs time in its length: a title of millions of characters stops the
// window. The list shows the start; copies and the export take the row's full text.
constexpr qsizetype ShownTextLength = 1000;

QString shownText(const QString &text)
{
    // A 1000-character text passes unchanged. A text of 1001 characters shows the part LeftWhole
    // keeps, followed by an ellipsis.
    if (text.size() <= ShownTextLength)
        return text;
    return LeftWhole(text, ShownTextLength) + QChar(0x2026);
}

} // namespace

SourceListModel::SourceListModel(QObject *parent) : QAbstractTableModel(parent) {}

QString SourceListModel::columnCaption(SourceColumn column)
{
    switch (column) {
    case StatusColumn:
        return QStringLiteral("状态");
    case UrlColumn:
        return QStringLiteral("宝贝链接地址(URL)");
    case TitleColumn:
        return QStringLiteral("宝贝名称");
    case SaleNumColumn:
        return QStringLiteral("总销量");
    case SalePriceColumn:
        return QStringLiteral("页面价格");
    case NumIidColumn:
        return QStringLiteral("numiid");
    case RemarkColumn:
    case SourceColumnCount:
        break;
    }
    return {};
}

int SourceListModel::columnWidth(SourceColumn column)
{
    switch (column) {
    case StatusColumn:
        return 100; // room for the check box and the icon beside the text
    case UrlColumn:
        return 300;
    case TitleColumn:
        return 360;
    case SaleNumColumn:
    case SalePriceColumn:
        return 60;
    case NumIidColumn:
        return 1; // there for the sort only
    case RemarkColumn:
        return 119;
    case SourceColumnCount:
        break;
    }
    return 0;
}

int SourceListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SourceListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : SourceColumnCount;
}

QVariant SourceListModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes of other models and out-of-range rows before m_rows.at is reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SourceRow &row = m_rows.at(index.row());
    const auto column = SourceColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return shownText(row.columnText(column));
    case FullTextRole:
        return row.columnText(column);
    case Qt::CheckStateRole:
        if (column == StatusColumn)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        break;
    case Qt::DecorationRole:
        // The status number indexes the icon list. A status beyond the list gets no icon instead
        // of an out-of-range read.
        if (column == StatusColumn && row.status < m_statusIcons.size())
            return m_statusIcons.at(row.status);
        break;
    case Qt::BackgroundRole:
        // Ordinary rows take their colour from their current position, so after a sort the colour
        // bands stay where they were while the rows move through them.
        return row.status == SourceRow::Failed ? FailedRowColor() : SetFillColor(index.row());
    case Qt::ForegroundRole:
        if (row.status == SourceRow::Failed)
            return FailedTextColor();
        break;
    case UniqidRole:
        return row.uniqid;
    default:
        break;
    }
    return {};
}

// Only the status column's check box is writable. It goes through setChecked, so markStored is
// cleared and a signal is sent only on a real change, yet true is returned either way.
bool SourceListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != StatusColumn ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    setChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

QVariant SourceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= SourceColumnCount)
        return {};
    return columnCaption(SourceColumn(section));
}

Qt::ItemFlags SourceListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Marked user-checkable, the view's check box toggles through setData even though the view has
    // no edit triggers.
    if (index.isValid() && index.column() == StatusColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

void SourceListModel::setStatusIcons(const QList<QIcon> &icons)
{
    m_statusIcons = icons;
    // An icon is added only when the list ends just before Failed's number, so it lands exactly at
    // index Failed. A shorter or longer list is kept as given.
    if (m_statusIcons.size() == SourceRow::Failed)
        m_statusIcons.append(FailedStatusIcon());
}

void SourceListModel::setRows(QList<SourceRow> rows)
{
    // Downloading rows keep their status. Every other status is worked out again by storedStatus
    // from whether it was Downloaded and from the remark.
    for (SourceRow &row : rows) {
        if (row.status != SourceRow::Downloading)
            row.status = SourceRow::storedStatus(row.status == SourceRow::Downloaded, row.remark);
    }
    // One reset for the whole list, rather than row insertions.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void SourceListModel::setChecked(int row, bool checked)
{
    // An unchanged mark sends no signal and keeps markStored, so clicking a row to its current
    // state causes no save.
    if (row < 0 || row >= m_rows.size() || m_rows[row].checked == checked)
        return;
    m_rows[row].checked = checked;
    m_rows[row].markStored = false;
    const QModelIndex cell = index(row, StatusColumn);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

void SourceListModel::setAllChecked(bool checked)
{
    // With no rows, index(-1, ...) would be invalid, so nothing is signalled.
    if (m_rows.isEmpty())
        return;
    for (SourceRow &row : m_rows) {
        if (row.checked != checked) {
            row.checked = checked;
            row.markStored = false;
        }
    }
    // One signal covers the whole status column, however few rows changed.
    emit dataChanged(index(0, StatusColumn), index(int(m_rows.size()) - 1, StatusColumn),
                     {Qt::CheckStateRole});
}

void SourceListModel::checkFailedRows()
{
    if (m_rows.isEmpty())
        return;
    // Failed rows are checked and every other row unchecked. Only rows whose mark differs lose
    // markStored.
    for (SourceRow &row : m_rows) {
        const bool failed = row.status == SourceRow::Failed;
        if (row.checked != failed) {
            row.checked = failed;
            row.markStored = false;
        }
    }
    emit dataChanged(index(0, StatusColumn), index(int(m_rows.size()) - 1, StatusColumn),
                     {Qt::CheckStateRole});
}

void SourceListModel::setMarksStored()
{
    // No signal, since nothing shown changes.
    for (SourceRow &row : m_rows)
        row.markStored = true;
}

void SourceListModel::setRowStatus(int row, SourceRow::Status status, const QString &remark)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].status = status;
    m_rows[row].remark = remark;
    // The whole row is signalled: the status changes the icon and the colours of every column, and
    // the remark is the last column.
    emit dataChanged(index(row, StatusColumn), index(row, SourceColumnCount - 1));
}

void SourceListModel::sortRows(SourceColumn column, bool ascending)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // order[i] is the old position of the row now at i. For order {2,0,1}, the loop below builds
    // newPosition {1,2,0}: old row 0 is now at 1, old row 1 at 2, old row 2 at 0.
    const QList<qsizetype> order = SortSourceRows(m_rows, column, ascending);
    // Selections and other persistent indexes follow their rows.
    const QModelIndexList persistent = persistentIndexList();
    if (!persistent.isEmpty()) {
        QList<int> newPosition(order.size());
        for (qsizetype i = 0; i < order.size(); ++i)
            newPosition[order[i]] = int(i);
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (const QModelIndex &old : persistent)
            moved.append(index(newPosition.at(old.row()), old.column()));
        // Moved before layoutChanged, so views see the new indexes when they relayout.
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
