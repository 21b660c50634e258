#pragma once

#include "guibase/prompt.h"

#include <optional>

// The prompt of a program that drives a window unattended: a subclass answers the message
// boxes; an input box or a file dialog gets nothing.
class MessagePrompt : public Prompt
{
public:
    std::optional<QString> input(QWidget *, const QString &, const QString &,
                                 const QString &) override
    {
        return std::nullopt;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return {};
    }
};
