/*
 * Gives the shared Prompt: the installed one if set, otherwise a WidgetPrompt made on first use
 * and kept for the program's life. The shorthands forward to it with fixed buttons.
 */
#include "prompt.h"

#include "widgetprompt.h"

namespace {

Prompt *installedPrompt = nullptr;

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
    // Any answer but Yes counts as no.
    return current().message(parent, caption, text, icon, Buttons::YesNo) == Answer::Yes;
}
