#include "prompt.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

Prompt *installedPrompt = nullptr;

QMessageBox::Icon boxIcon(Prompt::Icon icon)
{
    switch (icon) {
    case Prompt::Icon::Information:
        return QMessageBox::Information;
    case Prompt::Icon::Warning:
        return QMessageBox::Warning;
    case Prompt::Icon::Question:
        return QMessageBox::Question;
    case Prompt::Icon::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons boxButtons(Prompt::Buttons buttons)
{
    switch (buttons) {
    case Prompt::Buttons::Ok:
        return QMessageBox::Ok;
    case Prompt::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Prompt::Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Prompt::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

} // namespace

Prompt &Prompt::current()
{
    static WidgetPrompt widgetPrompt;
    return installedPrompt ? *installedPrompt : widgetPrompt;
}

void Prompt::install(Prompt *prompt)
{
    installedPrompt = prompt;
}

void Prompt::inform(QWidget *parent, const QString &caption, const QString &text)
{
    current().message(parent, caption, text, Icon::Information, Buttons::Ok);
}

void Prompt::warn(QWidget *parent, const QString &caption, const QString &text)
{
    current().message(parent, caption, text, Icon::Warning, Buttons::Ok);
}

void Prompt::error(QWidget *parent, const QString &caption, const QString &text)
{
    current().message(parent, caption, text, Icon::Error, Buttons::Ok);
}

bool Prompt::askYesNo(QWidget *parent, const QString &caption, const QString &text, Icon icon)
{
    return current().message(parent, caption, text, icon, Buttons::YesNo) == Answer::Yes;
}

Prompt::Answer WidgetPrompt::message(QWidget *parent, const QString &caption, const QString &text,
                                     Icon icon, Buttons buttons)
{
    QMessageBox box(boxIcon(icon), caption, text, boxButtons(buttons), parent);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return Answer::Ok;
    }
}

std::optional<QString> WidgetPrompt::input(QWidget *parent, const QString &caption,
                                           const QString &label, const QString &value)
{
    bool accepted = false;
    const QString text =
        QInputDialog::getText(parent, caption, label, QLineEdit::Normal, value, &accepted);
    if (!accepted)
        return std::nullopt;
    return text;
}

QString WidgetPrompt::saveFileName(QWidget *parent, const QString &caption, const QString &path,
                                   const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

QString WidgetPrompt::saveFileNameReplacing(QWidget *parent, const QString &caption,
                                            const QString &path, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, path, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString WidgetPrompt::openFileName(QWidget *parent, const QString &caption, const QString &path,
                                   const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, path, filter);
}
