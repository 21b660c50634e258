/*
 * Carries out Prompt with the toolkit's own dialogs. message maps the icon and button set to
 * QMessageBox values and the pressed button back to an Answer. input runs a QInputDialog, and the
 * file choices use the static QFileDialog calls. Each call waits in its dialog until the user
 * answers.
 */
#include "widgetprompt.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

namespace {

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
    // Reached only for a value outside the enum, which gets no icon.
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
    // Reached only for a value outside the enum, which falls back to a lone Ok button.
    return QMessageBox::Ok;
}

} // namespace

int Prompt::runModal(QDialog &dialog)
{
    return dialog.exec();
}

Prompt::Answer WidgetPrompt::message(QWidget *parent, const QString &caption, const QString &text,
                                     Icon icon, Buttons buttons)
{
    QMessageBox box(boxIcon(icon), caption, text, boxButtons(buttons), parent);
    // Texts may come from a shop page, the store or the relay: never read as markup, so a tag
    // in them is shown and loads nothing.
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        // Ok, and any result not listed above, maps to Answer::Ok.
        return Answer::Ok;
    }
}

std::optional<QString> WidgetPrompt::input(QWidget *parent, const QString &caption,
                                           const QString &label, const QString &value)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(label);
    dialog.setTextValue(value);
    // Done after the label text is set, so the label, like the message boxes, shows a tag as it
    // is.
    for (QLabel *shown : dialog.findChildren<QLabel *>())
        shown->setTextFormat(Qt::PlainText);
    // Cancelling or closing gives no value, which tells a cancel apart from an entered empty text.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString WidgetPrompt::saveFileName(QWidget *parent, const QString &caption, const QString &path,
                                   const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

QString WidgetPrompt::saveFileNameReplacing(QWidget *parent, const QString &caption,
                                            const QString &path, const QString &filter)
{
    // DontConfirmOverwrite skips the dialog's question when an existing file is chosen.
    return QFileDialog::getSaveFileName(parent, caption, path, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString WidgetPrompt::openFileName(QWidget *parent, const QString &caption, const QString &path,
                                   const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, path, filter);
}
