#include "unicodefile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringEncoder>

static QByteArray utf16LittleEndian(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(text);
}

QString WriteUnicodeFile(const QString &fileName, const QString &text, bool byteOrderMark)
{
    if (text.isEmpty())
        return {};

    QByteArray image;
    if (byteOrderMark)
        image.append("\xFF\xFE", 2);
    image.append(utf16LittleEndian(text));

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(image) != image.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString AppendUnicodeFile(const QString &fileName, const QString &text)
{
    if (text.isEmpty())
        return {};

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return file.errorString();

    const qint64 sizeBefore = file.size();
    const QByteArray bytes = utf16LittleEndian(text);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        // Cut a partly written line off again so the package keeps only whole lines.
        file.resize(sizeBefore);
        return error;
    }
    return {};
}
