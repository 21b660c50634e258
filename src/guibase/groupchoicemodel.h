#pragma once

#include "groupchoice.h"

#include <QAbstractListModel>

// The names of the checked selector for its drop-down list. The choice is the one place that
// holds the check marks: the list reads each mark from it, and a mark set on the list (by its
// view or a screen reader) is a check of the choice, refused as the choice refuses it.
class GroupChoiceModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit GroupChoiceModel(QObject *parent = nullptr);

    const GroupChoice &choice() const { return m_choice; }

    // Replaces the names and clears every check, without checkedChanged().
    void setNames(const QStringList &names);
    // Checks every name; when they do not all fit, nothing changes and checkRefused() fires.
    void checkAll();
    void uncheckAll();
    // Checks the stored names that still exist, in stored order; checkedChanged() when any was.
    void restore(const QString &storedText);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The checked names changed.
    void checkedChanged();
    // A check would have taken the text past its byte limit.
    void checkRefused();

private:
    void marksChanged();

    GroupChoice m_choice;
};
