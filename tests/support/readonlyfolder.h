#pragma once

#include "support/programfolder.h"

#include <QFile>
#include <QProcess>
#include <QString>

// Makes `path` a folder its user cannot write into, for as long as the object lives: what an
// installed program's folder is to the seller running it. The permission bits are enough for
// an ordinary user; root writes through them, so the folder is then also made immutable
// (chattr +i), as far as the file system lets it. `held()` says whether the folder refuses.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(QString path) : m_path(std::move(path))
    {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (FolderIsWritable(m_path))
            m_immutable =
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
        m_held = !FolderIsWritable(m_path);
    }
    ~ReadOnlyFolder()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    [[nodiscard]] bool held() const { return m_held; }

private:
    QString m_path;
    bool m_immutable = false;
    bool m_held = false;
};
