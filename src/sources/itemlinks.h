#pragma once

#include "store/storeresult.h"
#include "support/appsettings.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// The two canonical item-link prefixes: "http://" + item host + "/item.htm?id=", and the
// domains whose hosts the auto-correct takes other item pages from.
struct ItemLinkPrefixes
{
    QString shop;       // items of ordinary shops
    QString mall;       // items of mall shops
    QString shopDomain; // the marketplace's domain
    QString mallDomain; // the mall's domain

    // The domains are the built-in ones of AppSettings.
    [[nodiscard]] static ItemLinkPrefixes fromHosts(const QString &taobaoItemHost,
                                                    const QString &tmallItemHost);
    [[nodiscard]] static ItemLinkPrefixes fromSettings(const AppSettings &settings);
};

// The length of the num_iid column: a longer id names no item.
inline constexpr qsizetype ItemIdMaxLength = 50;

// How a line is split and which columns its insert writes.
enum class InsertVariant
{
    A, // link, title, sales, price: pasted lines and the grid listing layouts
    B, // link, title: the old shop layout
    C, // the link alone: the mall shop layout read through the browser
};

struct ItemLineFields
{
    QString id;
    QString link;
    QString title;
    QString sales = QStringLiteral("0");
    QString price = QStringLiteral("0");
};

// Rewrites the link of a pasted line (its text before the first comma) to base + "?id=" + id,
// id being the value of its query parameter named "id" in any letter case, keeps any fields
// after the link and turns "https://" into "http://". A line whose link has no query or no
// such parameter is returned unchanged.
[[nodiscard]] QString CorrectItemLink(const QString &line);

// The auto-correct of a list: each line corrected where that makes it pass the line check;
// any other line stays exactly as the seller typed it, so the warning names it and the list
// keeps it as it was. Beyond CorrectItemLink, a line whose http(s) links all lie on hosts of
// the two domains (the domain itself or a name ending in "." + domain, no user name) and
// name one item between them becomes that item's canonical link: by an "id" query
// parameter (any letter case, digits only) or, on the world site, by the path /item/N.htm.
// The link alone replaces share text around it; fields after a link that is the whole first
// field stay. Links to two different items, a link elsewhere or an id that is not all digits
// leave the line as pasted.
[[nodiscard]] QStringList CorrectItemLines(const QStringList &lines,
                                           const ItemLinkPrefixes &prefixes);

// The warning shown when the list holds no line at all.
[[nodiscard]] QString EmptyItemListMessage(const ItemLinkPrefixes &prefixes);

// The warning that lists every bad line with its 1-based number (empty lines counted), or an
// empty text when every non-empty line is a canonical item link (prefix in any letter case)
// with a numeric id that fits the num_iid column.
[[nodiscard]] QString CheckItemLines(const QStringList &lines, const ItemLinkPrefixes &prefixes);

// The fields of a trimmed line. The link is the canonical prefix the check accepted, in its
// canonical form, + the id; id and link are empty for a line the check refuses.
[[nodiscard]] ItemLineFields SplitItemLine(const QString &line, InsertVariant variant,
                                           const ItemLinkPrefixes &prefixes);

inline constexpr char16_t ConfirmInsertQuestion[] = u"是否确认添加至下载源?";

// "正在添加至下载源...(i/count)".
[[nodiscard]] QString InsertProgressCaption(int index, int count);

struct InsertResult
{
    int inserted = 0;
    int skipped = 0;   // already stored in the partition, or twice in the list
    int refused = 0;   // lines the line check refuses
    QString errorText; // the failing statement's error; the rows before it stay
};

// What an insertion tells the seller at its end: "已添加 n 个, 跳过已有 m 个.".
[[nodiscard]] QString InsertedRowsMessage(const InsertResult &result);

// Inserts every non-empty line of `lines` that passes the line check into TB_URL of partition
// `tag` and group `group`, each line unless its item id is already stored in the partition.
// `progress` is called before each line with its 1-based number and the line count.
[[nodiscard]] InsertResult InsertSourceLines(QSqlDatabase db, const QStringList &lines,
                                             InsertVariant variant, int tag, int group,
                                             const ItemLinkPrefixes &prefixes,
                                             const std::function<void(int, int)> &progress = {});

// Writes item lines into TB_URL one at a time, as InsertSourceLines does, with its statements
// prepared once.
class SourceLineWriter
{
public:
    SourceLineWriter(QSqlDatabase db, InsertVariant variant, int tag, int group,
                     const ItemLinkPrefixes &prefixes);

    // Why the statements could not be prepared; empty when they were.
    [[nodiscard]] const QString &errorText() const { return m_errorText; }
    // Writes one line of the list and counts it in `result`; false, with the error in
    // `result`, when a statement failed.
    [[nodiscard]] bool write(const QString &line, InsertResult &result);

private:
    QSqlQuery m_duplicateTest;
    QSqlQuery m_insert;
    InsertVariant m_variant;
    int m_tag;
    int m_group;
    ItemLinkPrefixes m_prefixes;
    QString m_errorText;
};

// InsertSourceLines from the event loop, a slice of lines at a time, so the window stays
// responsive while a long list goes in. finished() comes once, after the last line or the
// failing one; the rows before a failure stay.
class SourceLineInsertion final : public QObject
{
    Q_OBJECT

public:
    // The time one slice of lines may take before the event loop runs again.
    static constexpr int SliceMs = 20;

    SourceLineInsertion(QSqlDatabase db, const QStringList &lines, InsertVariant variant, int tag,
                        int group, const ItemLinkPrefixes &prefixes, QObject *parent = nullptr);

    void start();
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] const InsertResult &result() const { return m_result; }

signals:
    // The 1-based number of the line reached and the line count.
    void progress(int index, int count);
    void finished();

private:
    void step();
    void finish();

    QStringList m_lines;
    SourceLineWriter m_writer;
    InsertResult m_result;
    QTimer m_step;
    int m_next = 0;
    bool m_running = false;
    bool m_finished = false;
};

// The number of the group named exactly `name`, or 0 when no group has that name.
[[nodiscard]] StoreResult<qint64> GroupNumber(QSqlDatabase db, const QString &name);
