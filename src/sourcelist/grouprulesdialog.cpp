/*
 * Edits one group's price and title rules in a modal window. FormShow runs on every show: it finds
 * the group's key by the name set through setGroupName, loads that group's rules and puts their
 * texts in the fields. _OKClick parses the fields back, looks the group up again, and stores the
 * rules only when the same key comes back. m_group carries the key found at show time over to OK.
 * The name must therefore be set before the window is shown, and a store error is reported only
 * after the fields are filled.
 */
#include "grouprulesdialog.h"

#include "groupcommands.h"
#include "guibase/prompt.h"
#include "store/grouprules.h"
#include "support/textroutines.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString Hint = QStringLiteral("提示");
const QString Failure = QStringLiteral("错误");

// The group of partition 0 stored under `name`: the exact name first, then the name as the
// selector lists it (trimmed). -1 when there is none.
StoreResult<qint64> groupOfName(QSqlDatabase db, const QString &name)
{
    // Only partition 0 is searched. GroupExists checks the same partition for name clashes.
    const StoreResult<QList<GroupEntry>> groups = ListGroups(db, true);
    if (!groups.ok())
        return {-1, groups.errorText};
    // The exact name wins over a trimmed match. With stored names "A " and "A" in that order,
    // asking for "A" gives the second group, not the first.
    for (const GroupEntry &group : groups.value) {
        if (group.name == name)
            return {group.uniqid, {}};
    }
    // The selector lists names trimmed, so the name handed in may lack blanks that the stored name
    // has. The first group in store order whose trimmed name matches is taken.
    for (const GroupEntry &group : groups.value) {
        if (TrimBlanks(group.name) == TrimBlanks(name))
            return {group.uniqid, {}};
    }
    // Not found is not a failure. The error text stays empty, so callers test both the error and
    // the -1.
    return {-1, {}};
}

} // namespace

GroupRulesDialog::GroupRulesDialog(QSqlDatabase db, QWidget *parent) : QDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("frmGroupRules"));
    setWindowTitle(QStringLiteral("规则"));

    _GroupName = new QLabel(this);
    _GroupName->setObjectName(QStringLiteral("_GroupName"));
    // Plain text, so a group name that looks like markup shows as typed.
    _GroupName->setTextFormat(Qt::PlainText);

    // Builds the three line edits alike. Each gets an object name and an accessible name.
    const auto lineEdit = [this](const char *name, const QString &accessible) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(accessible);
        return edit;
    };
    _PriceFactor = lineEdit("_PriceFactor", QStringLiteral("价格系数"));
    _PriceAdded = lineEdit("_PriceAdded", QStringLiteral("加价(元)"));
    _MaxTitleBytes = lineEdit("_MaxTitleBytes", QStringLiteral("标题最大字节数"));

    _PriceRounding = new QComboBox(this);
    _PriceRounding->setObjectName(QStringLiteral("_PriceRounding"));
    _PriceRounding->setAccessibleName(QStringLiteral("价格取整"));
    // In the order of PriceRounding.
    _PriceRounding->addItems({QStringLiteral("不取整"), QStringLiteral("向上取整到元"),
                              QStringLiteral("向上取到尾数.90"),
                              QStringLiteral("向上取到尾数.99")});

    _TitleReplace = new QPlainTextEdit(this);
    _TitleReplace->setObjectName(QStringLiteral("_TitleReplace"));
    _TitleReplace->setAccessibleName(QStringLiteral("标题替换"));
    // Tab moves the focus instead of typing a tab, so a tab never lands in the replacement lines.
    _TitleReplace->setTabChangesFocus(true);
    _TitleReplace->setPlaceholderText(QStringLiteral("包邮=\n正品=专柜正品"));

    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("_OK"));
    // As the default button, OK is pressed by Enter in any of the line edits.
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("_Cancel"));
    // OK goes through _OKClick, which closes the window only after storing. Cancel rejects at once
    // and stores nothing.
    connect(ok, &QPushButton::clicked, this, &GroupRulesDialog::_OKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("组:"), _GroupName);
    form->addRow(QStringLiteral("价格系数:"), _PriceFactor);
    form->addRow(QStringLiteral("加价(元):"), _PriceAdded);
    form->addRow(QStringLiteral("取整:"), _PriceRounding);
    form->addRow(new QLabel(
        QStringLiteral("价格 = 价格 × 系数 + 加价, 再取整; 采用页面价格时先取页面价格."), this));
    form->addRow(
        new QLabel(QStringLiteral("标题替换, 每行 原词=新词, 依次替换, 新词为空即删除:"), this));
    form->addRow(_TitleReplace);
    form->addRow(QStringLiteral("标题最大字节数:"), _MaxTitleBytes);
    form->addRow(new QLabel(QStringLiteral("按 GB18030 编码计, 一个汉字 2 字节; 0 为不限."), this));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void GroupRulesDialog::showEvent(QShowEvent *event)
{
    // The fields are refilled on every show, so edits left from an earlier opening that was
    // cancelled are dropped.
    FormShow();
    QDialog::showEvent(event);
}

void GroupRulesDialog::FormShow()
{
    _GroupName->setText(m_groupName);
    const StoreResult<qint64> group = groupOfName(m_db, m_groupName);
    // The key stays -1 both when the group is not found and when reading the groups failed.
    m_group = group.value;
    StoreResult<GroupRules> rules;
    // Without a group, rules stays default-constructed, and the fields show the texts of that
    // empty GroupRules.
    if (group.ok() && m_group >= 0)
        rules = LoadGroupRules(m_db, m_group);
    const GroupRulesTexts texts = TextsOfGroupRules(rules.value);
    _PriceFactor->setText(texts.factor);
    _PriceAdded->setText(texts.added);
    // texts.rounding is used directly as the combo index, which relies on the item order set in
    // the constructor.
    _PriceRounding->setCurrentIndex(texts.rounding);
    _TitleReplace->setPlainText(texts.replacements);
    _MaxTitleBytes->setText(texts.maxTitleBytes);
    _PriceFactor->setFocus();
    // The fields are filled before any message box opens, so they never still hold another group's
    // texts behind it.
    if (!group.ok())
        Prompt::error(this, Failure, group.errorText);
    else if (!rules.ok())
        Prompt::error(this, Failure, rules.errorText);
}

void GroupRulesDialog::_OKClick()
{
    // Every field is parsed together. A non-empty errorText names the first wrong field, and
    // nothing is stored.
    const GroupRulesFromTexts read = GroupRulesOfTexts(
        {_PriceFactor->text(), _PriceAdded->text(), _PriceRounding->currentIndex(),
         _TitleReplace->toPlainText(), _MaxTitleBytes->text()});
    if (!read.errorText.isEmpty()) {
        Prompt::warn(this, Hint, read.errorText);
        return;
    }
    // Found again: the group may have been renamed or deleted while the window was open.
    const StoreResult<qint64> group = groupOfName(m_db, m_groupName);
    if (!group.ok()) {
        Prompt::error(this, Failure, group.errorText);
        return;
    }
    // Below 0 means the group is gone. A different key means the name now belongs to another
    // group; for example, the edited group was renamed and a new group took its old name. In both
    // cases the rules are not written, so they never land on the wrong group.
    if (group.value < 0 || group.value != m_group) {
        Prompt::warn(this, Hint, QStringLiteral("找不到组\"%1\",规则未保存.").arg(m_groupName));
        return;
    }
    // accept runs only after a successful save. On a store error the window stays open with the
    // seller's edits.
    if (const QString error = SaveGroupRules(m_db, m_group, read.rules); !error.isEmpty()) {
        Prompt::error(this, Failure, error);
        return;
    }
    accept();
}
