#include "options.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

StoreResult<QString> ReadOption(QSqlDatabase db, int key)
{
    StoreResult<QString> result;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select * from _parameter where NM=?"));
    query.addBindValue(key);
    if (!query.exec()) {
        result.errorText = query.lastError().text();
        return result;
    }
    if (query.next())
        result.value = query.value(QStringLiteral("ParaValue")).toString();
    return result;
}

QString WriteOption(QSqlDatabase db, int key, const QString &value)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("Update _parameter set ParaValue=? where NM=?"));
    query.addBindValue(value);
    query.addBindValue(key);
    if (!query.exec())
        return query.lastError().text();
    return {};
}

QString CreateOptionIfMissing(QSqlDatabase db, int key, const QString &value,
                              const QString &description)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("Select NM,ParaValue From _Parameter where NM=?"));
    query.addBindValue(key);
    if (!query.exec())
        return query.lastError().text();
    if (query.next()) {
        query.finish();
        return {};
    }
    if (description.isEmpty()) {
        query.prepare(QStringLiteral("insert into _Parameter(NM,ParaValue)\r\nselect ?,?"));
    } else {
        query.prepare(
            QStringLiteral("Insert Into _Parameter(NM,ParaValue,ParaDesc)\r\nSelect ?,?,?"));
    }
    query.addBindValue(key);
    query.addBindValue(value);
    if (!description.isEmpty())
        query.addBindValue(description);
    if (!query.exec())
        return query.lastError().text();
    return {};
}

StoreResult<QString> ReadOptionOrCreate(QSqlDatabase db, int key, const QString &defaultValue,
                                        const QString &description)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("Select NM,ParaValue From _Parameter where NM=?"));
    query.addBindValue(key);
    if (!query.exec())
        return {defaultValue, query.lastError().text()};
    if (query.next())
        return {query.value(1).toString(), {}};
    query.finish();
    return {defaultValue, CreateOptionIfMissing(db, key, defaultValue, description)};
}

namespace {

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

StoreResult<RunChoiceOptions> LoadRunChoiceOptions(QSqlDatabase db)
{
    StoreResult<RunChoiceOptions> result;
    struct Choice
    {
        int key;
        bool *target;
        const char16_t *description;
    };
    const Choice choices[] = {
        {ContinuePastFailureOption, &result.value.continuePastFailure, u"下载失败时继续下一个宝贝"},
        {SkipPackagedItemsOption, &result.value.skipPackagedItems, u"追加时跳过已在数据包中的宝贝"},
    };
    for (const Choice &choice : choices) {
        const StoreResult<QString> value = ReadOptionOrCreate(
            db, choice.key, Flag(*choice.target), QString::fromUtf16(choice.description));
        if (!value.ok()) {
            result.errorText = value.errorText;
            return result;
        }
        *choice.target = value.value == QLatin1String("1");
    }
    return result;
}

QString SaveRunChoiceOptions(QSqlDatabase db, const RunChoiceOptions &options)
{
    if (QString error =
            WriteOption(db, ContinuePastFailureOption, Flag(options.continuePastFailure));
        !error.isEmpty())
        return error;
    return WriteOption(db, SkipPackagedItemsOption, Flag(options.skipPackagedItems));
}

namespace {

// Wider than any screen: a value beyond it was not written by the list.
constexpr int MaxColumnWidth = 20000;

} // namespace

StoreResult<ListViewState> LoadListViewState(QSqlDatabase db, int columnCount)
{
    StoreResult<ListViewState> result;
    const StoreResult<QString> widths = ReadOption(db, ListColumnWidthsOption);
    if (!widths.ok()) {
        result.errorText = widths.errorText;
        return result;
    }
    const QStringList widthTexts = widths.value.split(QLatin1Char(','));
    if (widthTexts.size() == columnCount) {
        for (const QString &text : widthTexts) {
            bool ok = false;
            const int width = text.toInt(&ok);
            if (!ok || width < 1 || width > MaxColumnWidth) {
                result.value.columnWidths.clear();
                break;
            }
            result.value.columnWidths.append(width);
        }
    }
    const StoreResult<QString> sort = ReadOption(db, ListSortOption);
    if (!sort.ok()) {
        result.errorText = sort.errorText;
        return result;
    }
    const QStringList sortTexts = sort.value.split(QLatin1Char(','));
    if (sortTexts.size() == 2 &&
        (sortTexts[1] == QLatin1String("0") || sortTexts[1] == QLatin1String("1"))) {
        bool ok = false;
        const int column = sortTexts[0].toInt(&ok);
        if (ok && column >= 0 && column < columnCount) {
            result.value.sortColumn = column;
            result.value.sortAscending = sortTexts[1] == QLatin1String("1");
        }
    }
    return result;
}

QString SaveListViewState(QSqlDatabase db, const ListViewState &state)
{
    QStringList widths;
    for (const int width : state.columnWidths)
        widths.append(QString::number(width));
    const QString sort = state.sortColumn < 0 ? QString()
                                              : QString::number(state.sortColumn) +
                                                    QLatin1Char(',') + Flag(state.sortAscending);
    const struct
    {
        int key;
        QString value;
        const char16_t *description;
    } rows[] = {
        {ListColumnWidthsOption, widths.join(QLatin1Char(',')), u"宝贝列表列宽"},
        {ListSortOption, sort, u"宝贝列表排序"},
    };
    for (const auto &row : rows) {
        if (QString error =
                CreateOptionIfMissing(db, row.key, row.value, QString::fromUtf16(row.description));
            !error.isEmpty())
            return error;
        if (QString error = WriteOption(db, row.key, row.value); !error.isEmpty())
            return error;
    }
    return {};
}
