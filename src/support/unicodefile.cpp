#include "unicodefile.h"

#include "savefile.h"

#include <QFile>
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
    return SaveFileWhole(fileName, image);
}

QString AppendUnicodeFile(const QString &fileName, const QString &text)
{
    if (text.isEmpty())
        return {};

    // Unbuffered, so a failing write reports at once and leaves nothing queued that a later
    // flush could add behind the cut.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly |
                   QIODevice::Unbuffered))
        return file.errorString();

    const qint64 sizeBefore = file.size();
    const QByteArray bytes = utf16LittleEndian(text);
    if (!WriteAllBytes(file, bytes)) {
        const QString error = file.errorString();
        // Cut a partly written line off again so the package keeps only whole lines.
        if (!file.resize(sizeBefore))
            return error + QStringLiteral("; ") + file.errorString();
        return error;
    }
    return {};
}
