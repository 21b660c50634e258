#include "packageids.h"

#include "packagewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <algorithm>

namespace {

// The header's names are in one of the first three lines ("version 1.00" comes first).
constexpr int HeaderSearchLines = 3;
// No item id is this long: a longer cell is no id, and keeping it would cost memory.
constexpr qsizetype MaxIdLength = 64;

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool IsItemId(QStringView id)
{
    if (id.isEmpty() || id.size() > MaxIdLength)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The first TAB, CR or LF from `at`, or the end.
qsizetype BareCellEnd(QStringView text, qsizetype at)
{
    const char16_t *begin = text.utf16();
    const char16_t *found = std::find_if(begin + at, begin + text.size(), [](char16_t c) {
        return c <= u'\r' && (c == u'\t' || c == u'\n' || c == u'\r');
    });
    return found - begin;
}

// Splits the package into records and cells as the listing tool does, keeping only the cells
// it needs: those of the header lines, then the num_id cell of every item line. Text comes in
// pieces of any size; a cell or a line may run across pieces. An id counts only when its line
// is whole: as many cells as the header names (or as a line of the program's other format
// has, under a header of one of its formats), the last one closed.
class IdScanner
{
public:
    void feed(QStringView text);
    // The end of the file ends the record under way, when it is whole.
    void finish();

    // Reading on is of no use: the header has no num_id column.
    [[nodiscard]] bool stopped() const { return m_stopped; }
    [[nodiscard]] bool foundHeader() const { return m_idColumn >= 0; }
    [[nodiscard]] bool sawAnything() const { return m_sawAnything; }
    QSet<QString> ids;

private:
    enum class State
    {
        CellStart,
        Bare,
        BareCR,    // a CR in a bare cell: a line end when LF follows
        Quoted,    // inside a cell that began with a double quote
        QuoteSeen, // a double quote inside it: a second one makes a quote of the value, a TAB
                   // or a line end after it ends the cell, anything else is the value's
        QuoteCR,   // a single double quote and a CR: the cell's and the line's end when LF follows
    };

    void append(QStringView part)
    {
        if (m_capture && m_value.size() <= MaxIdLength)
            m_value.append(part.left(MaxIdLength + 1 - m_value.size()));
    }
    void append(char16_t c) { append(QStringView(&c, 1)); }
    void endCell();
    void endRecord(bool whole = true);
    void startCell();
    [[nodiscard]] bool wholeRecord(int cells) const;

    State m_state = State::CellStart;
    int m_record = 0;
    int m_cell = 0;
    int m_idColumn = -1;
    int m_namesRecord = -1;
    int m_columns = -1; // cells of the names line
    int m_firstItemRecord = 0;
    bool m_capture = true; // the header's cells are kept, to find num_id among them
    bool m_stopped = false;
    bool m_sawAnything = false;
    QString m_value;
    QString m_recordId; // the id cell of the item line under way
};

bool IdScanner::wholeRecord(int cells) const
{
    if (cells == m_columns)
        return true;
    // An append writes the format chosen then, under whatever header the package has.
    static const int v55 = int(PackageColumns(PackageFormat::V55).size());
    static const int v56 = int(PackageColumns(PackageFormat::V56).size());
    const auto ours = [](int count) {
        return count == v55 || count == v56;
    };
    return ours(m_columns) && ours(cells);
}

void IdScanner::startCell()
{
    m_value.clear();
    if (m_idColumn < 0)
        m_capture = m_record < HeaderSearchLines;
    else
        m_capture = m_record >= m_firstItemRecord && m_cell == m_idColumn;
}

void IdScanner::endCell()
{
    if (m_capture) {
        if (m_idColumn < 0) {
            if (m_value == QLatin1String("num_id")) {
                m_idColumn = m_cell;
                m_namesRecord = m_record;
                // The line of Chinese titles follows the names.
                m_firstItemRecord = m_record + 2;
            }
        } else {
            m_recordId = m_value;
        }
    }
    ++m_cell;
    m_state = State::CellStart;
    startCell();
}

void IdScanner::endRecord(bool whole)
{
    if (m_record == m_namesRecord) {
        m_columns = m_cell;
    } else if (m_idColumn >= 0 && m_record >= m_firstItemRecord && whole && wholeRecord(m_cell)) {
        if (const QStringView id = QStringView(m_recordId).trimmed(); IsItemId(id))
            ids.insert(id.toString());
    }
    m_recordId.clear();
    ++m_record;
    m_cell = 0;
    if (m_idColumn < 0 && m_record >= HeaderSearchLines)
        m_stopped = true;
    m_state = State::CellStart;
    startCell();
}

void IdScanner::feed(QStringView text)
{
    if (!text.isEmpty())
        m_sawAnything = true;
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size && !m_stopped) {
        switch (m_state) {
        case State::CellStart:
            if (text[at] == u'"') {
                m_state = State::Quoted;
                ++at;
            } else {
                m_state = State::Bare;
            }
            break;
        case State::Bare: {
            const qsizetype end = BareCellEnd(text, at);
            append(text.sliced(at, end - at));
            if (end == size) {
                at = size;
                break;
            }
            const char16_t c = text[end].unicode();
            at = end + 1;
            if (c == u'\t') {
                endCell();
            } else if (c == u'\n') {
                endCell();
                endRecord();
            } else {
                m_state = State::BareCR;
            }
            break;
        }
        case State::BareCR:
            if (text[at] == u'\n') {
                ++at;
                endCell();
                endRecord();
            } else {
                // A CR alone stays in the cell.
                append(u'\r');
                m_state = State::Bare;
            }
            break;
        case State::Quoted: {
            // Descriptions of many kilobytes pass here: one fast search to the next quote.
            const qsizetype quote = text.indexOf(u'"', at);
            if (quote < 0) {
                append(text.sliced(at));
                at = size;
                break;
            }
            append(text.sliced(at, quote - at));
            at = quote + 1;
            m_state = State::QuoteSeen;
            break;
        }
        case State::QuoteSeen: {
            const char16_t c = text[at].unicode();
            if (c == u'"') {
                // Two quotes are one of the value.
                ++at;
                append(u'"');
                m_state = State::Quoted;
            } else if (c == u'\t') {
                ++at;
                endCell();
            } else if (c == u'\n') {
                ++at;
                endCell();
                endRecord();
            } else if (c == u'\r') {
                ++at;
                m_state = State::QuoteCR;
            } else {
                append(u'"');
                m_state = State::Quoted;
            }
            break;
        }
        case State::QuoteCR:
            if (text[at] == u'\n') {
                ++at;
                endCell();
                endRecord();
            } else {
                append(u"\"\r");
                m_state = State::Quoted;
            }
            break;
        }
    }
}

void IdScanner::finish()
{
    if (m_stopped)
        return;
    switch (m_state) {
    case State::CellStart:
        // A file that ends with a line end has no record after it; one that ends right after
        // a TAB was cut before its last cell.
        if (m_cell > 0)
            endRecord(false);
        return;
    case State::Quoted:
        // The last cell was never closed.
        endRecord(false);
        return;
    case State::Bare:
    case State::BareCR:
    case State::QuoteSeen:
    case State::QuoteCR:
        endCell();
        endRecord();
        return;
    }
}

PackageIds Finish(IdScanner &scanner, const QString &shownName)
{
    scanner.finish();
    PackageIds result;
    if (!scanner.foundHeader()) {
        if (scanner.sawAnything())
            result.error = shownName + QStringLiteral("的表头中没有num_id列");
        return result;
    }
    result.ids = std::move(scanner.ids);
    return result;
}

} // namespace

PackageIds PackageIdsOfText(QStringView text)
{
    if (text.startsWith(u'\xFEFF'))
        text = text.sliced(1);
    IdScanner scanner;
    scanner.feed(text);
    return Finish(scanner, QStringLiteral("数据包"));
}

PackageIds ReadPackageIds(const QString &fileName)
{
    return ReadPackageIds(fileName, PackageIdsPieceBytes);
}

PackageIds ReadPackageIds(const QString &fileName, qint64 pieceBytes,
                          const std::atomic<bool> *cancelled)
{
    pieceBytes = qMax<qint64>(2, pieceBytes & ~qint64(1));
    PackageIds result;
    const QString shown = Quoted(QDir::toNativeSeparators(fileName));
    const QFileInfo info(fileName);
    if (!info.exists())
        return result;
    // A pipe would hold the program at the first read.
    if (!info.isFile()) {
        result.error = shown + QStringLiteral("不是一个普通文件");
        return result;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = file.errorString();
        return result;
    }
    // What a program killed in the middle of an append left is cut off by the next append:
    // the items on it are not in the package.
    qint64 left = UnfinishedAppendStart(fileName);
    if (left < 0)
        left = file.size();

    IdScanner scanner;
    bool bigEndian = false;
    bool first = true;
    // One buffer for every piece, read straight into.
    QByteArray bytes(qMin(left, pieceBytes), Qt::Uninitialized);
    QString swapped;
    while (left > 0 && !scanner.stopped()) {
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            result.error = QStringLiteral("已取消");
            return result;
        }
        const qint64 read = file.read(bytes.data(), qMin(left, qint64(bytes.size())));
        if (read <= 0) {
            if (read < 0 || file.error() != QFileDevice::NoError)
                result.error = file.errorString();
            break;
        }
        left -= read;
        qsizetype from = 0;
        if (first) {
            first = false;
            if (read >= 2 && bytes.startsWith("\xFF\xFE")) {
                from = 2;
            } else if (read >= 2 && bytes.startsWith("\xFE\xFF")) {
                from = 2;
                bigEndian = true;
            }
        }
        // Pieces are of even size; an odd byte at the very end is no character.
        const qsizetype units = (read - from) / 2;
        const char *data = bytes.constData() + from;
        if (!bigEndian && QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            scanner.feed(QStringView(reinterpret_cast<const char16_t *>(data), units));
            continue;
        }
        swapped.resize(units);
        char16_t *out = reinterpret_cast<char16_t *>(swapped.data());
        for (qsizetype i = 0; i < units; ++i) {
            out[i] = bigEndian ? qFromBigEndian<char16_t>(data + 2 * i)
                               : qFromLittleEndian<char16_t>(data + 2 * i);
        }
        scanner.feed(swapped);
    }
    if (!result.error.isEmpty())
        return result;
    return Finish(scanner, shown);
}
