#include "checkedcombobox.h"

#include "prompt.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

CheckedComboBox::CheckedComboBox(QWidget *parent)
    : QComboBox(parent), m_model(new QStandardItemModel(this))
{
    setModel(m_model);
    setMaxVisibleItems(10);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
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
    setNameChecked(name, !m_choice.isChecked(name));
}

void CheckedComboBox::setNames(const QStringList &names)
{
    m_choice.setNames(names);
    m_model->clear();
    for (const QString &name : names) {
        auto *item = new QStandardItem(name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        m_model->appendRow(item);
    }
    setCurrentIndex(-1);
    update();
}

void CheckedComboBox::syncCheckMarks()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem *item = m_model->item(row);
        item->setData(m_choice.isChecked(item->text()) ? Qt::Checked : Qt::Unchecked,
                      Qt::CheckStateRole);
    }
    setToolTip(m_choice.text());
    update();
}

void CheckedComboBox::setNameChecked(const QString &name, bool checked)
{
    if (m_choice.isChecked(name) == checked)
        return;
    if (checked && !m_choice.check(name)) {
        showLimitMessage();
        return;
    }
    if (!checked)
        m_choice.uncheck(name);
    syncCheckMarks();
    emit checkedChanged();
}

void CheckedComboBox::checkAll()
{
    if (!m_choice.allFit()) {
        showLimitMessage();
        return;
    }
    if (m_choice.checkAll()) {
        syncCheckMarks();
        emit checkedChanged();
    }
}

void CheckedComboBox::uncheckAll()
{
    if (m_choice.uncheckAll()) {
        syncCheckMarks();
        emit checkedChanged();
    }
}

void CheckedComboBox::restore(const QString &storedText)
{
    m_choice.restore(storedText);
    syncCheckMarks();
    if (!m_choice.checked().isEmpty())
        emit checkedChanged();
}

void CheckedComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = m_choice.text();
    option.currentIcon = {};
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool CheckedComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        toggle(view()->indexAt(mouse->position().toPoint()));
        return true;
    }
    if (watched == view() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The list would take Enter as a choice and close: the key is ours.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                toggle(view()->currentIndex());
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CheckedComboBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    connect(menu.addAction(QStringLiteral("全选")), &QAction::triggered, this,
            &CheckedComboBox::checkAll);
    connect(menu.addAction(QStringLiteral("取消全选")), &QAction::triggered, this,
            &CheckedComboBox::uncheckAll);
    menu.exec(event->globalPos());
}
