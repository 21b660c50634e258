#pragma once

#include "recordingprompt.h"

#include <functional>

// Records and answers like RecordingPrompt, and lets a test act while a box is up (a seller
// who reads a question before answering it, a close while it shows).
class HookedPrompt final : public Prompt
{
public:
    HookedPrompt() { Prompt::install(this); }
    ~HookedPrompt() override { Prompt::install(nullptr); }

    std::function<void(const QString &text)> whileShown;
    RecordingPrompt &recorded() { return m_recorded; }

    Answer message(QWidget *parent, const QString &caption, const QString &text, Icon icon,
                   Buttons buttons) override
    {
        if (whileShown)
            whileShown(text);
        return m_recorded.message(parent, caption, text, icon, buttons);
    }
    std::optional<QString> input(QWidget *parent, const QString &caption, const QString &label,
                                 const QString &value) override
    {
        return m_recorded.input(parent, caption, label, value);
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &path,
                         const QString &filter) override
    {
        return m_recorded.saveFileName(parent, caption, path, filter);
    }
    QString openFileName(QWidget *parent, const QString &caption, const QString &path,
                         const QString &filter) override
    {
        return m_recorded.openFileName(parent, caption, path, filter);
    }

private:
    RecordingPrompt m_recorded; // installs itself first; this prompt takes over
};
