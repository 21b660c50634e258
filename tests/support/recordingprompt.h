#pragma once

#include "guibase/prompt.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QTest>

// Records every box the program would show and answers each question with the next queued
// choice. A question that nobody queued an answer for fails the running test (and is answered
// with the refusal: No, Cancel, no text, no file), and so does a queued answer that no
// question took. Boxes with a single button need no answer. Installed for its lifetime.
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
        bool confirmsOverwrite = false; // a save dialog that asks before replacing a file
    };

    RecordingPrompt() { Prompt::install(this); }
    ~RecordingPrompt() override
    {
        Prompt::install(nullptr);
        // An answer left over stands for a question the test expected and never saw.
        if (!QTest::currentTestFailed()) {
            const qsizetype left = m_answers.size() + m_inputs.size() + m_files.size();
            QTest::qVerify(left == 0, "left == 0", "queued answers were never asked for", __FILE__,
                           __LINE__);
        }
    }

    RecordingPrompt(const RecordingPrompt &) = delete;
    RecordingPrompt &operator=(const RecordingPrompt &) = delete;

    void answerNext(Answer answer) { m_answers.enqueue(answer); }
    void enterNext(const std::optional<QString> &text) { m_inputs.enqueue(text); }
    void chooseFileNext(const QString &path) { m_files.enqueue(path); }

    const QList<Shown> &shown() const { return m_shown; }
    Shown last() const { return m_shown.isEmpty() ? Shown{} : m_shown.last(); }
    // The questions that came without a queued answer.
    const QList<Shown> &unexpected() const { return m_unexpected; }
    void clear() { m_shown.clear(); }

    Answer message(QWidget *, const QString &caption, const QString &text, Icon icon,
                   Buttons buttons) override
    {
        const Shown box{QStringLiteral("message"), caption, text, icon, buttons};
        m_shown.append(box);
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        if (!m_answers.isEmpty())
            return m_answers.dequeue();
        reportUnexpected(box);
        return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }

    std::optional<QString> input(QWidget *, const QString &caption, const QString &label,
                                 const QString &) override
    {
        const Shown box{QStringLiteral("input"), caption, label};
        m_shown.append(box);
        if (!m_inputs.isEmpty())
            return m_inputs.dequeue();
        reportUnexpected(box);
        return std::nullopt;
    }

    QString saveFileName(QWidget *, const QString &caption, const QString &path,
                         const QString &) override
    {
        return chooseFile({QStringLiteral("save"), caption, path, {}, {}, true});
    }

    QString saveFileNameReplacing(QWidget *, const QString &caption, const QString &path,
                                  const QString &) override
    {
        return chooseFile({QStringLiteral("save"), caption, path});
    }

    QString openFileName(QWidget *, const QString &caption, const QString &path,
                         const QString &) override
    {
        return chooseFile({QStringLiteral("open"), caption, path});
    }

private:
    QString chooseFile(const Shown &box)
    {
        m_shown.append(box);
        if (!m_files.isEmpty())
            return m_files.dequeue();
        reportUnexpected(box);
        return {};
    }

    void reportUnexpected(const Shown &box)
    {
        m_unexpected.append(box);
        const QByteArray what =
            (QStringLiteral("no answer queued for the ") + box.kind + QStringLiteral(" \"") +
             box.caption + QStringLiteral("\": ") + box.text)
                .toUtf8();
        // Not QFAIL: the question is asked deep inside the code under test, which must go on.
        QTest::qVerify(false, "an answer was queued", what.constData(), __FILE__, __LINE__);
    }

    QList<Shown> m_shown;
    QList<Shown> m_unexpected;
    QQueue<Answer> m_answers;
    QQueue<std::optional<QString>> m_inputs;
    QQueue<QString> m_files;
};
