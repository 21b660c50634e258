/*
 * Presents a GroupChoice as a flat list: each row is one of its names, its check state is read
 * from the choice, and setting a row's check state checks or unchecks that name in the choice.
 * Bulk changes repaint every row's mark, then emit checkedChanged; a single-row change repaints
 * only that row. A check the choice refuses emits checkRefused and leaves everything as it was.
 */
#include "groupchoicemodel.h"

GroupChoiceModel::GroupChoiceModel(QObject *parent) : QAbstractListModel(parent) {}

void GroupChoiceModel::setNames(const QStringList &names)
{
    // The reset makes views drop rows and indexes that may no longer exist.
    beginResetModel();
    m_choice.setNames(names);
    endResetModel();
}

void GroupChoiceModel::marksChanged()
{
    // An empty list has no row range to report, so only checkedChanged fires.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    emit checkedChanged();
}

void GroupChoiceModel::checkAll()
{
    // Asked first because GroupChoice::checkAll returns false both when refused and when nothing
    // changed.
    if (!m_choice.allFit()) {
        emit checkRefused();
        return;
    }
    if (m_choice.checkAll())
        marksChanged();
}

void GroupChoiceModel::uncheckAll()
{
    if (m_choice.uncheckAll())
        marksChanged();
}

void GroupChoiceModel::restore(const QString &storedText)
{
    m_choice.restore(storedText);
    // A restore that checks nothing has still cleared the old marks, so the rows repaint, but no
    // checkedChanged fires.
    if (!m_choice.checked().isEmpty())
        marksChanged();
    else if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

int GroupChoiceModel::rowCount(const QModelIndex &parent) const
{
    // A list has rows only at the top level; a valid parent has none.
    return parent.isValid() ? 0 : int(m_choice.names().size());
}

QVariant GroupChoiceModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString &name = m_choice.names().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return name;
    case Qt::CheckStateRole:
        return m_choice.isChecked(name) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool GroupChoiceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const QString name = m_choice.names().at(index.row());
    // Anything but Qt::Checked, PartiallyChecked included, counts as unchecked.
    const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
    // Setting a name to the state it has fires nothing.
    if (m_choice.isChecked(name) == checked)
        return false;
    // Here check can fail only on the byte limit: the name comes from the list and is not checked
    // yet.
    if (checked && !m_choice.check(name)) {
        emit checkRefused();
        return false;
    }
    if (!checked)
        m_choice.uncheck(name);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checkedChanged();
    return true;
}

Qt::ItemFlags GroupChoiceModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}
