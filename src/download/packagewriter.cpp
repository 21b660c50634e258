#include "packagewriter.h"

#include "support/unicodefile.h"

#include <QFile>

namespace {

const QByteArray LineBreak("\r\0\n\0", 4);
const QByteArray Tab("\t\0", 2);

// The TABs of UTF-16LE text, counted on character boundaries.
qint64 TabsIn(const QByteArray &text)
{
    qint64 tabs = 0;
    for (qsizetype at = 0; at + 1 < text.size(); at += 2) {
        if (text.at(at) == '\t' && text.at(at + 1) == 0)
            ++tabs;
    }
    return tabs;
}

// Where the line break of UTF-16LE `bytes` found backwards from `before` starts; -1 if none.
qsizetype LastLineBreak(const QByteArray &bytes, qsizetype before)
{
    for (qsizetype at = bytes.lastIndexOf(LineBreak, before); at >= 0;
         at = at > 0 ? bytes.lastIndexOf(LineBreak, at - 1) : -1) {
        if (at % 2 == 0)
            return at;
    }
    return -1;
}

// A package's last line is whole only when it has as many TABs as the package's column-name
// line: a program killed in the middle of a write leaves fewer, or half a character. Such a
// line is cut off so the next one starts on a line of its own; its row was never marked
// downloaded and is written again. Files that are not a package of this layout are left
// alone, and a line with more TABs than columns is never cut.
QString CutUnfinishedLastLine(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return file.errorString();
    // The first two lines: a few KB even for the widest layout.
    const QByteArray head = file.read(64 * 1024);
    const QByteArray version = QByteArray("\xFF\xFE") + QByteArray("v\0e\0r\0s\0i\0o\0n\0", 14);
    const qsizetype names = head.indexOf(LineBreak);
    const qsizetype titles = names < 0 ? -1 : head.indexOf(LineBreak, names + 4);
    if (!head.startsWith(version) || names % 2 != 0 || titles < 0 || titles % 2 != 0)
        return {};
    const qint64 columnTabs = TabsIn(head.mid(names + 4, titles - names - 4));

    // The last line break, a block at a time from the end.
    const qint64 size = file.size();
    constexpr qint64 Block = 64 * 1024;
    QByteArray tail;
    qint64 tailStart = size;
    qsizetype lineBreak = -1;
    while (lineBreak < 0 && tailStart > 0) {
        const qint64 start = tailStart > Block ? (tailStart - Block) & ~qint64(1) : 0;
        if (!file.seek(start))
            return file.errorString();
        const QByteArray block = file.read(tailStart - start);
        if (block.isEmpty())
            return file.errorString();
        tail.prepend(block);
        tailStart = start; // even, so positions in `tail` keep their character boundaries
        // Only a break that starts in the new block is new: the rest was searched before.
        lineBreak = LastLineBreak(tail, qMin(block.size() - 1, tail.size() - 4));
    }
    if (lineBreak < 0)
        return {};
    if (size % 2 == 0 && TabsIn(tail.mid(lineBreak + 4)) >= columnTabs)
        return {};
    if (!file.resize(tailStart + lineBreak))
        return file.errorString();
    return {};
}

} // namespace

QString ExportCSV5_5(const QString &line, const QString &fileName, bool exists,
                     PackageFormat format)
{
    QString tabbed = line;
    tabbed.replace(QString::fromUtf16(ItemLineMarker), QStringLiteral("\t"));
    if (!exists)
        return WriteUnicodeFile(fileName, PackageHeader(format) + QStringLiteral("\r\n") + tabbed,
                                true);
    if (const QString error = CutUnfinishedLastLine(fileName); !error.isEmpty())
        return error;
    return AppendUnicodeFile(fileName, QStringLiteral("\r\n") + tabbed);
}
