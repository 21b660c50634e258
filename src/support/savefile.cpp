#include "savefile.h"

#include <QSaveFile>

bool WriteAllBytes(QFileDevice &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

QString SaveFileWhole(const QString &fileName, const QByteArray &bytes,
                      QFileDevice::Permissions permissions)
{
    // Unbuffered: every failure shows in the write that met it, and nothing is left queued
    // for commit() to write behind our checks.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (permissions && !file.setPermissions(permissions)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!WriteAllBytes(file, bytes) || !file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}
