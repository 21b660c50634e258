#pragma once

#include "groupchoicemodel.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPointF>

// The group selector: a drop-down list of names with a check box each. Its text is the
// checked names joined by "," in the order they were checked. A user's change emits
// checkedChanged(); filling it in code does not.
class CheckedComboBox final : public QComboBox
{
    Q_OBJECT

public:
    explicit CheckedComboBox(QWidget *parent = nullptr);

    // Replaces the names and clears every check.
    void setNames(const QStringList &names);
    QStringList names() const { return m_model->choice().names(); }

    QString text() const { return m_model->choice().text(); }
    QStringList checkedNames() const { return m_model->choice().checked(); }

    // Checks or unchecks `name` as a user would: a refused check shows the selector's message.
    void setNameChecked(const QString &name, bool checked);
    // Checks every name; when they do not all fit, nothing changes and the message is shown.
    void checkAll();
    void uncheckAll();
    // Checks the stored names that still exist, in stored order; emits when any was checked.
    void restore(const QString &storedText);

    void showPopup() override;

signals:
    void checkedChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void showLimitMessage();
    void toggle(const QModelIndex &index);

    GroupChoiceModel *m_model;
    // The name a mouse button went down on inside the open list.
    QPersistentModelIndex m_pressed;
    // When and where the press that opened the list came: a second press there within the
    // double-click time is the rest of a double-click on the box, not a click on a name.
    QElapsedTimer m_openingPress;
    QPointF m_openingPoint;
};
