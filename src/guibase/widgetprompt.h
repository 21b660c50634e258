#pragma once

#include "prompt.h"

// The toolkit's own boxes and dialogs.
class WidgetPrompt final : public Prompt
{
public:
    Answer message(QWidget *parent, const QString &caption, const QString &text, Icon icon,
                   Buttons buttons) override;
    std::optional<QString> input(QWidget *parent, const QString &caption, const QString &label,
                                 const QString &value) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &path,
                         const QString &filter) override;
    QString saveFileNameReplacing(QWidget *parent, const QString &caption, const QString &path,
                                  const QString &filter) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &path,
                         const QString &filter) override;
};
