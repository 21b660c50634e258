#pragma once

#include "shell/prompt.h"

#include <QList>
#include <QQueue>
#include <QString>

// Records every box the program would show and answers the boxes with a choice from a queue
// (Yes / the entered text when the queue is empty). Installed for its lifetime.
class RecordingPrompt final : public Prompt
{
public:
    struct Shown
    {
        QString kind; // "message", "input", "save", "open"
        QString caption;
        QString text;
        Icon icon = Icon::Information;
        Buttons buttons = Buttons::Ok;
    };

    RecordingPrompt() { Prompt::install(this); }
    ~RecordingPrompt() override { Prompt::install(nullptr); }

    void answerNext(Answer answer) { m_answers.enqueue(answer); }
    void enterNext(const std::optional<QString> &text) { m_inputs.enqueue(text); }
    void chooseFileNext(const QString &path) { m_files.enqueue(path); }

    const QList<Shown> &shown() const { return m_shown; }
    Shown last() const { return m_shown.isEmpty() ? Shown{} : m_shown.last(); }
    void clear() { m_shown.clear(); }

    Answer message(QWidget *, const QString &caption, const QString &text, Icon icon,
                   Buttons buttons) override
    {
        m_shown.append({QStringLiteral("message"), caption, text, icon, buttons});
        // A box with one button has nothing to answer.
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        return m_answers.isEmpty() ? Answer::Yes : m_answers.dequeue();
    }

    std::optional<QString> input(QWidget *, const QString &caption, const QString &label,
                                 const QString &value) override
    {
        m_shown.append({QStringLiteral("input"), caption, label});
        if (!m_inputs.isEmpty())
            return m_inputs.dequeue();
        return value;
    }

    QString saveFileName(QWidget *, const QString &caption, const QString &path,
                         const QString &) override
    {
        m_shown.append({QStringLiteral("save"), caption, path});
        return m_files.isEmpty() ? QString() : m_files.dequeue();
    }

    QString openFileName(QWidget *, const QString &caption, const QString &path,
                         const QString &) override
    {
        m_shown.append({QStringLiteral("open"), caption, path});
        return m_files.isEmpty() ? QString() : m_files.dequeue();
    }

private:
    QList<Shown> m_shown;
    QQueue<Answer> m_answers;
    QQueue<std::optional<QString>> m_inputs;
    QQueue<QString> m_files;
};
