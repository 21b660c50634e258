#pragma once

#include <QString>

#include <optional>

class QDialog;
class QWidget;

// Every message box, input box and file dialog of the program goes through the current
// Prompt, so tests can read what would be shown and give the answer.
class Prompt
{
public:
    enum class Icon
    {
        Information,
        Warning,
        Question,
        Error
    };
    enum class Buttons
    {
        Ok,
        YesNo,
        YesNoCancel,
        OkCancel
    };
    enum class Answer
    {
        Ok,
        Yes,
        No,
        Cancel
    };

    virtual ~Prompt() = default;

    // Texts and labels are shown as plain text: a tag in them is shown as it is.
    virtual Answer message(QWidget *parent, const QString &caption, const QString &text, Icon icon,
                           Buttons buttons) = 0;
    // The entered text, or nothing when the box was cancelled.
    virtual std::optional<QString> input(QWidget *parent, const QString &caption,
                                         const QString &label, const QString &value) = 0;
    // The chosen path, or an empty text when the dialog was cancelled. The dialog asks before
    // an existing file is chosen.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &path,
                                 const QString &filter) = 0;
    // The same for a file that is replaced without asking. A prompt that does not tell the two
    // apart asks as saveFileName does.
    virtual QString saveFileNameReplacing(QWidget *parent, const QString &caption,
                                          const QString &path, const QString &filter)
    {
        return saveFileName(parent, caption, path, filter);
    }
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &path,
                                 const QString &filter) = 0;

    // The prompt in use; the message boxes of the toolkit unless a test installed another.
    static Prompt &current();
    // Installs `prompt` (not owned); nullptr restores the toolkit's boxes.
    static void install(Prompt *prompt);

    // Shorthands for the common boxes.
    static void inform(QWidget *parent, const QString &caption, const QString &text);
    static void warn(QWidget *parent, const QString &caption, const QString &text);
    static void error(QWidget *parent, const QString &caption, const QString &text);
    [[nodiscard]] static bool askYesNo(QWidget *parent, const QString &caption, const QString &text,
                                       Icon icon = Icon::Question);

    // Shows a window-modal dialog of the program's own and returns its result; the one place
    // besides the boxes above where the program waits for the seller.
    static int runModal(QDialog &dialog);
};
