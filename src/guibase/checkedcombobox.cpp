/*
 * A drop-down whose list ticks and unticks group names instead of choosing one, and whose face
 * shows the checked names as one text. Every mark lives in the GroupChoiceModel: clicks and keys
 * go through toggle and setNameChecked to the model's setData. The model's checkedChanged
 * refreshes the tooltip and face and is passed on, and its checkRefused shows the byte-limit
 * warning. Event filters on the list and its viewport take the mouse and Space or Enter, so the
 * list stays open. mousePressEvent records the press that opens the list, and showPopup drops any
 * stale press before each opening.
 */
#include "checkedcombobox.h"

#include "prompt.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStylePainter>

CheckedComboBox::CheckedComboBox(QWidget *parent)
    : QComboBox(parent), m_model(new GroupChoiceModel(this))
{
    setModel(m_model);
    setMaxVisibleItems(10);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
    // A refused check means the joined text would pass MaxTextBytes; the model has changed nothing
    // by then.
    connect(m_model, &GroupChoiceModel::checkRefused, this, &CheckedComboBox::showLimitMessage);
    // Only changes the model reports arrive here. setNames, and a restore that checks nothing,
    // fire no checkedChanged, so those callers refresh the tooltip and face themselves.
    connect(m_model, &GroupChoiceModel::checkedChanged, this, [this] {
        setToolTip(text());
        update();
        emit checkedChanged();
    });
    // A click on a name, or Space or Enter on the current one, toggles it and keeps the list
    // open.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
}

void CheckedComboBox::showLimitMessage()
{
    Prompt::warn(
        this, QStringLiteral("提示"),
        QStringLiteral("选中的分组名称总长度不能超过%1个字节.").arg(GroupChoice::MaxTextBytes));
}

void CheckedComboBox::toggle(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString name = index.data().toString();
    // Goes through setNameChecked, so a check that does not fit is refused and warned about like
    // any other.
    setNameChecked(name, !m_model->choice().isChecked(name));
}

void CheckedComboBox::setNames(const QStringList &names)
{
    m_model->setNames(names);
    // No current row: the face is drawn from the checked text in paintEvent, not from a chosen
    // item.
    setCurrentIndex(-1);
    setToolTip(text());
    update();
}

void CheckedComboBox::setNameChecked(const QString &name, bool checked)
{
    // Looks the row up by exact name, and an unknown name does nothing. With duplicate names only
    // the first row is ever set.
    const qsizetype row = names().indexOf(name);
    if (row >= 0)
        m_model->setData(m_model->index(int(row)), checked ? Qt::Checked : Qt::Unchecked,
                         Qt::CheckStateRole);
}

void CheckedComboBox::checkAll()
{
    m_model->checkAll();
}

void CheckedComboBox::uncheckAll()
{
    m_model->uncheckAll();
}

void CheckedComboBox::restore(const QString &storedText)
{
    m_model->restore(storedText);
    setToolTip(text());
    update();
}

void CheckedComboBox::showPopup()
{
    // A press left over from an earlier opening is no click inside this one.
    m_pressed = QPersistentModelIndex();
    QComboBox::showPopup();
}

void CheckedComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The checked names replace the current item's text, with no icon; the face is empty when
    // nothing is checked.
    option.currentText = text();
    option.currentIcon = {};
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool CheckedComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view()->viewport()) {
        // Only a click made inside the list toggles a name: the release of the click that
        // opened the list lands on it too, and must change nothing.
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // A second press near the opening one and inside the double-click time is the rest of
            // a double-click on the closed box. It is swallowed and leaves no pressed row.
            const bool openingDoubleClick =
                m_openingPress.isValid() &&
                !m_openingPress.hasExpired(QApplication::doubleClickInterval()) &&
                (mouse->globalPosition() - m_openingPoint).manhattanLength() <=
                    QApplication::startDragDistance();
            if (openingDoubleClick) {
                m_pressed = QPersistentModelIndex();
                return true;
            }
            // An empty spot of the list gives an invalid index, which can never lead to a toggle.
            m_pressed = view()->indexAt(mouse->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex released = view()->indexAt(mouse->position().toPoint());
            // Press and release must fall on the same row. Pressing on one name and releasing on
            // another, or releasing with no press recorded, changes nothing.
            const bool clicked = m_pressed.isValid() && m_pressed == released;
            m_pressed = QPersistentModelIndex();
            if (clicked)
                toggle(released);
            // Every release is eaten, so the combo box never takes it as a choice that closes the
            // list.
            return true;
        }
    }
    if (watched == view() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The list would take Enter as a choice and close: the key is ours.
            event->accept();
            // ShortcutOverride is accepted too, so no shortcut takes these keys; only the KeyPress
            // toggles, so one keystroke flips a mark once.
            if (event->type() == QEvent::KeyPress)
                toggle(view()->currentIndex());
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CheckedComboBox::mousePressEvent(QMouseEvent *event)
{
    // Recorded on every press on the box, including one that closes an open list.
    m_openingPress.start();
    m_openingPoint = event->globalPosition();
    QComboBox::mousePressEvent(event);
}

void CheckedComboBox::contextMenuEvent(QContextMenuEvent *event)
{
    // Shown without waiting for it; it goes once it closes.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A check-all that does not fit shows the warning through checkRefused and checks nothing.
    connect(menu->addAction(QStringLiteral("全选")), &QAction::triggered, this,
            &CheckedComboBox::checkAll);
    connect(menu->addAction(QStringLiteral("取消全选")), &QAction::triggered, this,
            &CheckedComboBox::uncheckAll);
    menu->popup(event->globalPos());
}
