#include "sourcequery.h"

#include "store/tadomain.h"
#include "support/textroutines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#ifdef ORVANE_DIRECT_SQLITE
#include <sqlite3.h>
#endif

SourceStatement BuildSourceStatement(const SourceFilter &filter)
{
    SourceStatement statement;
    QStringList lines;
    lines << QStringLiteral("select Uniqid,detail_url,title,SaleNum,SalePrice,IsDownload,bcheck,"
                            "remark,num_iid from TB_URL where uGroup in (");
    QString groups = QStringLiteral("select Uniqid from Tb_Groups where 1=1");
    // Whole names: the selector's text joins them with commas, which a name may hold.
    if (!filter.groupNames.isEmpty()) {
        QStringList marks;
        for (const QString &name : filter.groupNames) {
            marks << QStringLiteral("?");
            statement.values << name;
        }
        groups +=
            QStringLiteral(" and GroupName in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    lines << groups << QStringLiteral("and Tag=0)");

    if (filter.keywordMode == SourceFilter::KeywordMode::Keyword) {
        if (!filter.keyword.isEmpty()) {
            lines << QStringLiteral("and (detail_url like '%' || ? || '%'")
                  << QStringLiteral("or title like '%' || ? || '%')");
            statement.values << filter.keyword << filter.keyword;
        }
    } else if (!filter.keywordLines.isEmpty()) {
        // One parameter holds every line: a chain of "or" terms, one per line, overflows the
        // store's expression depth at about a thousand lines. The patterns are built once, so
        // each title is matched against ready patterns.
        QJsonArray patterns;
        for (const QString &line : filter.keywordLines) {
            if (!line.isEmpty())
                patterns.append(line);
        }
        lines.prepend(QStringLiteral("with SourceKeywords(pattern) as materialized ("
                                     "select '%' || value || '%' from json_each(?))"));
        statement.values.prepend(
            QString::fromUtf8(QJsonDocument(patterns).toJson(QJsonDocument::Compact)));
        lines << QStringLiteral(
            "and exists (select 1 from SourceKeywords where title like SourceKeywords.pattern)");
    }

    if (filter.status == SourceFilter::Status::Downloaded)
        lines << QStringLiteral("and isDownload=1");
    else if (filter.status == SourceFilter::Status::NotDownloaded)
        lines << QStringLiteral("and isDownload=0");
    statement.text = lines.join(QStringLiteral("\r\n"));
    return statement;
}

QString PriceText(double price)
{
    // Whole cents, nearly every stored price, are written without the general formatter, which
    // takes a good part of a long list's load. A price within a millionth of a cent of whole
    // cents rounds to them, so the text is the same.
    if (!std::signbit(price) && price < 1e12) {
        const double cents = std::nearbyint(price * 100);
        if (std::abs(price * 100 - cents) < 1e-6) {
            const auto whole = qint64(cents);
            char text[24];
            char *end = std::to_chars(text, text + sizeof text - 3, whole / 100).ptr;
            *end++ = '.';
            *end++ = char('0' + whole % 100 / 10);
            *end++ = char('0' + whole % 10);
            return QString::fromLatin1(text, end - text);
        }
    }
    return QString::number(price, 'f', 2);
}

#ifdef ORVANE_DIRECT_SQLITE
// A long list read through the driver costs a variant per cell and a conversion of every text
// to UTF-16 by the store before Qt copies it again; most of a load went there. The reader
// opens a connection of its own on the same file, read only, and converts each text once. It
// sees what the program's connection has committed; every statement of the program commits on
// its own. A store the program's connection does not share that way (no file, no write-ahead
// log, which lets the reader and the program's writes go on side by side) is read through the
// driver.
struct SourceReader::Direct
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    // The texts of small sales counts, made once and shared by every row that shows them:
    // most counts are small and repeat, and a text of their own is a block each.
    std::vector<QString> saleNumTexts = std::vector<QString>(10000);

    Direct() = default;
    Direct(const Direct &) = delete;
    Direct &operator=(const Direct &) = delete;
    ~Direct() { finish(); }

    void finish()
    {
        sqlite3_finalize(statement);
        statement = nullptr;
        sqlite3_close(db);
        db = nullptr;
    }

    [[nodiscard]] bool execute(const char *text) const
    {
        return sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    [[nodiscard]] QString errorText() const { return QString::fromUtf8(sqlite3_errmsg(db)); }

    // The statement with the filter's values bound; null when it cannot be made.
    [[nodiscard]] sqlite3_stmt *prepare(const QString &text, const QVariantList &values) const
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_stmt *prepared = nullptr;
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &prepared, nullptr) !=
            SQLITE_OK)
            return nullptr;
        for (int i = 0; i < values.size(); ++i) {
            const QByteArray value = values.at(i).toString().toUtf8();
            if (sqlite3_bind_text(prepared, i + 1, value.constData(), int(value.size()),
                                  SQLITE_TRANSIENT) != SQLITE_OK) {
                sqlite3_finalize(prepared);
                return nullptr;
            }
        }
        return prepared;
    }
};

namespace {

// A cell as the driver's value would give it as text: numbers written out, texts trimmed of
// blanks (those below a space, which are single bytes in UTF-8 as in UTF-16).
QString cellText(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return QString::number(sqlite3_column_double(statement, column), 'g',
                               QLocale::FloatingPointShortest);
    default:
        break;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    qsizetype last = sqlite3_column_bytes(statement, column);
    qsizetype first = 0;
    while (first < last && static_cast<unsigned char>(text[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20)
        --last;
    QString decoded = QString::fromUtf8(text + first, last - first);
    // The decoder makes room for a unit per byte; a Chinese title needs a third of that.
    if (decoded.capacity() - decoded.size() > 8)
        decoded.squeeze();
    return decoded;
}

qint64 cellInteger(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
        return qRound64(sqlite3_column_double(statement, column));
    case SQLITE_NULL:
        return 0;
    default:
        return cellText(statement, column).toLongLong();
    }
}

double cellNumber(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
        return 0;
    default:
        return cellText(statement, column).toDouble();
    }
}

} // namespace

bool SourceReader::openDirect(const QSqlDatabase &db, const SourceStatement &statement)
{
    const QString path = db.databaseName();
    if (db.driverName() != QLatin1String("QSQLITE") || path.isEmpty() ||
        path == QLatin1String(":memory:") || path.startsWith(QLatin1String("file:")) ||
        db.connectOptions().contains(QLatin1String("QSQLITE_OPEN_URI")))
        return false;
    auto direct = std::make_unique<Direct>();
    if (sqlite3_open_v2(path.toUtf8().constData(), &direct->db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(direct->db, StoreBusyTimeoutMs);
    {
        sqlite3_stmt *mode = direct->prepare(QStringLiteral("PRAGMA journal_mode"), {});
        const bool shared =
            mode && sqlite3_step(mode) == SQLITE_ROW &&
            qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(mode, 0)), "wal") == 0;
        sqlite3_finalize(mode);
        if (!shared)
            return false;
    }
    // The count and the rows from one reading of the store.
    if (!direct->execute("BEGIN"))
        return false;
    sqlite3_stmt *counter = direct->prepare(QStringLiteral("select count(*) from (") +
                                                statement.text + QStringLiteral(")"),
                                            statement.values);
    const bool counted = counter && sqlite3_step(counter) == SQLITE_ROW;
    if (counted)
        m_count = sqlite3_column_int(counter, 0);
    sqlite3_finalize(counter);
    if (!counted)
        return false;
    direct->statement = direct->prepare(statement.text, statement.values);
    if (!direct->statement)
        return false;
    m_direct = std::move(direct);
    return true;
}

void SourceReader::readDirect(int maxRows)
{
    sqlite3_stmt *statement = m_direct->statement;
    std::vector<QString> &saleNumTexts = m_direct->saleNumTexts;
    const auto saleNumText = [&saleNumTexts, statement] {
        if (sqlite3_column_type(statement, 3) == SQLITE_INTEGER) {
            const qint64 count = sqlite3_column_int64(statement, 3);
            if (count >= 0 && count < qint64(saleNumTexts.size())) {
                QString &text = saleNumTexts[size_t(count)];
                if (text.isNull())
                    text = QString::number(count);
                return text;
            }
        }
        return cellText(statement, 3);
    };
    for (int read = 0; read < maxRows; ++read) {
        const int step = sqlite3_step(statement);
        if (step != SQLITE_ROW) {
            m_atEnd = true;
            if (step != SQLITE_DONE)
                m_errorText = m_direct->errorText();
            // The statement and its connection end here, not when the reader goes.
            m_direct->finish();
            return;
        }
        SourceRow row;
        row.uniqid = cellInteger(statement, 0);
        row.url = cellText(statement, 1);
        row.title = cellText(statement, 2);
        row.saleNum = saleNumText();
        row.salePrice = PriceText(cellNumber(statement, 4));
        row.status =
            cellInteger(statement, 5) != 0 ? SourceRow::Downloaded : SourceRow::NotDownloaded;
        row.checked = cellInteger(statement, 6) != 0;
        row.markStored = true;
        row.remark = cellText(statement, 7);
        row.numIid = cellText(statement, 8);
        m_rows.append(std::move(row));
    }
}
#else
struct SourceReader::Direct
{
};

bool SourceReader::openDirect(const QSqlDatabase &, const SourceStatement &)
{
    return false;
}

void SourceReader::readDirect(int) {}
#endif

SourceReader::SourceReader(QSqlDatabase db, const SourceFilter &filter) : m_query(db)
{
    const SourceStatement statement = BuildSourceStatement(filter);
    if (openDirect(db, statement)) {
        m_rows.reserve(m_count);
        return;
    }
    const auto prepare = [&statement](QSqlQuery &query, const QString &text) {
        query.setForwardOnly(true);
        if (!query.prepare(text))
            return false;
        for (const QVariant &value : statement.values)
            query.addBindValue(value);
        return query.exec();
    };

    {
        QSqlQuery counter(db);
        if (!prepare(counter, QStringLiteral("select count(*) from (") + statement.text +
                                  QStringLiteral(")")) ||
            !counter.next()) {
            m_errorText = counter.lastError().text();
            m_atEnd = true;
            return;
        }
        m_count = counter.value(0).toInt();
    }
    if (!prepare(m_query, statement.text)) {
        m_errorText = m_query.lastError().text();
        m_atEnd = true;
        return;
    }
    m_rows.reserve(m_count);
}

SourceReader::~SourceReader() = default;

bool SourceReader::readsOnItsOwnConnection()
{
#ifdef ORVANE_DIRECT_SQLITE
    return true;
#else
    return false;
#endif
}

bool SourceReader::readStep(int maxRows)
{
    if (m_direct) {
        if (!m_atEnd)
            readDirect(maxRows);
        return !m_atEnd;
    }
    for (int read = 0; !m_atEnd && read < maxRows; ++read) {
        if (!m_query.next()) {
            m_atEnd = true;
            if (m_query.lastError().isValid())
                m_errorText = m_query.lastError().text();
            // The statement ends here, not when the reader goes: the store is free of it.
            m_query.finish();
            break;
        }
        SourceRow row;
        row.uniqid = m_query.value(0).toLongLong();
        row.url = TrimBlanks(m_query.value(1).toString());
        row.title = TrimBlanks(m_query.value(2).toString());
        row.saleNum = TrimBlanks(m_query.value(3).toString());
        row.salePrice = PriceText(m_query.value(4).toDouble());
        row.status =
            m_query.value(5).toInt() != 0 ? SourceRow::Downloaded : SourceRow::NotDownloaded;
        row.checked = m_query.value(6).toInt() != 0;
        row.markStored = true;
        row.remark = TrimBlanks(m_query.value(7).toString());
        // The id the row was stored with: the link's text after "id=" is no id when the link
        // holds other parameters or was typed in capitals.
        row.numIid = TrimBlanks(m_query.value(8).toString());
        m_rows.append(std::move(row));
    }
    return !m_atEnd;
}

SourceLoad LoadSourceRows(QSqlDatabase db, const SourceFilter &filter)
{
    SourceReader reader(db, filter);
    while (reader.readStep(std::numeric_limits<int>::max())) {
    }
    return {reader.takeRows(), reader.errorText()};
}

StoreResult<int> CountSourceRows(QSqlDatabase db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select count(*) from tb_url\r\nwhere tag=0")) || !query.next())
        return {-1, query.lastError().text()};
    return {query.value(0).toInt(), {}};
}

QString TotalsText(int total, int shown)
{
    return QStringLiteral(" 共 %1 项  ,  当前显示%2 项").arg(total).arg(shown);
}
