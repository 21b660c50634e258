#include "tfrmmsgbox.h"

#include "guibase/prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TfrmMsgBox::TfrmMsgBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMsgBox"));
    setWindowTitle(QStringLiteral("提示"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    lblCaption = new QLabel(QStringLiteral("文件已存在,请选择要做的操作？"), this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setWordWrap(true);
    lblCaption->setTextFormat(Qt::PlainText); // a path is shown as it is
    lblCaption->setMinimumWidth(360);
    auto *message = new QHBoxLayout;
    message->addWidget(icon, 0, Qt::AlignTop);
    message->addWidget(lblCaption, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto addButton = [&](const char *name, const QString &caption, const QString &hint,
                               Choice choice) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(hint);
        connect(button, &QPushButton::clicked, this, [this, choice] { done(choice); });
        buttons->addWidget(button);
        return button;
    };
    addButton("Button1", QStringLiteral("追加(&A)"), QStringLiteral("将追加写入在此文件后面"),
              Append)
        ->setDefault(true);
    addButton("Button2", QStringLiteral("覆盖(D)"), QStringLiteral("将覆盖写入此文件"), Overwrite);
    addButton("Button3", QStringLiteral("新文件(&N)"), QStringLiteral("新建一个其他名称的文件"),
              NewFile);
    addButton("Button4", QStringLiteral("取消(&C)"), QString(), Cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(message);
    layout->addLayout(buttons);
}

TfrmMsgBox::Choice TfrmMsgBox::ask(const QString &path)
{
    lblCaption->setText(QLatin1Char('"') + path +
                        QStringLiteral("\"文件已存在,请选择要做的操作？"));
    const int result = Prompt::runModal(*this);
    // The window's close button and Escape reject the dialog: that is cancel.
    return result == QDialog::Rejected ? Cancel : Choice(result);
}
