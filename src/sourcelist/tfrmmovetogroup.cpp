/*
 * A modal dialog that moves a list of row keys to a group the user picks. On each show it refills
 * the combo box from ListGroups, keeping each group's uniqid as the item's data. The keys must be
 * given through setRows before the dialog is shown. Confirming asks a yes/no question, then passes
 * the keys and the chosen uniqid to MoveRowsToGroup, and accepts only when that succeeds.
 */
#include "tfrmmovetogroup.h"

#include "groupcommands.h"
#include "guibase/prompt.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmMoveToGroup::TfrmMoveToGroup(QSqlDatabase db, QWidget *parent) : QDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("frmMoveToGroup"));
    setWindowTitle(QStringLiteral("移动到组..."));
    setFixedSize(330, 157);

    _Group = new QComboBox(this);
    _Group->setObjectName(QStringLiteral("_Group"));
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("RzBitBtn1"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("RzBitBtn2"));
    connect(ok, &QPushButton::clicked, this, &TfrmMoveToGroup::RzBitBtn1Click);
    connect(cancel, &QPushButton::clicked, this, &TfrmMoveToGroup::RzBitBtn2Click);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请选择组:"), this));
    layout->addWidget(_Group);
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void TfrmMoveToGroup::showEvent(QShowEvent *event)
{
    // Filling the combo before QDialog::showEvent means every show reads the store afresh, before
    // the dialog first paints.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmMoveToGroup::FormShow()
{
    _Group->clear();
    const StoreResult<QList<GroupEntry>> groups = ListGroups(m_db, true);
    // Any groups that did come back are still listed, and the error is shown afterwards.
    for (const GroupEntry &group : groups.value)
        _Group->addItem(group.name, group.uniqid);
    if (!groups.ok())
        Prompt::error(this, QStringLiteral("错误"), groups.errorText);
    // With no groups the index is -1, so confirming only warns that a group must be chosen.
    _Group->setCurrentIndex(_Group->count() > 0 ? 0 : -1);
}

void TfrmMoveToGroup::RzBitBtn1Click()
{
    const QString caption = QStringLiteral("提示");
    if (_Group->currentIndex() < 0) {
        Prompt::warn(this, caption, QStringLiteral("请选择组."));
        return;
    }
    const QString question = QStringLiteral("确定要将所选的 %1 项移动到组\"%2\" 吗?")
                                 .arg(m_keys.size())
                                 .arg(_Group->currentText());
    if (!Prompt::askYesNo(this, caption, question))
        return;
    // An empty text means the move succeeded; on failure the dialog stays open so another group
    // can be tried or the dialog cancelled.
    if (const QString error = MoveRowsToGroup(m_db, m_keys, _Group->currentData().toLongLong());
        !error.isEmpty()) {
        Prompt::error(this, QStringLiteral("错误"), error);
        return;
    }
    Prompt::inform(this, caption,
                   QStringLiteral("完成移动到组,共移动 %1 项，请确认.").arg(m_keys.size()));
    accept();
}

void TfrmMoveToGroup::RzBitBtn2Click()
{
    reject();
}
