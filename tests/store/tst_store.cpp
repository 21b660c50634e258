#include "store/grouprules.h"
#include "store/options.h"
#include "store/schema.h"
#include "store/tadomain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A program folder in a temporary place whose path holds blanks and Chinese characters.
struct ProgramFolder
{
    QTemporaryDir dir;
    QString path() const { return dir.path() + u"/程序 文件夹/"_s; }
    QString database() const { return TADOMain::DatabasePath(path()); }
};

QVariant scalar(QSqlDatabase db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement) || !query.next())
        return {};
    return query.value(0);
}

QStringList columnsOf(QSqlDatabase db, const QString &table)
{
    QStringList columns;
    const QSqlRecord record = db.record(table);
    for (int i = 0; i < record.count(); ++i)
        columns.append(record.fieldName(i));
    return columns;
}

// A store of the older layout: TB_URL without the columns given.
void writeOlderStore(const QString &path, bool withSaleNum)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"older"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(u"create table TB_Groups (Uniqid integer primary key autoincrement, "
                           "GroupName nvarchar(255), Tag int)"_s));
        QVERIFY(query.exec(u"create table _Parameter (NM int primary key, ParaValue nvarchar(255), "
                           "ParaDesc nvarchar(255))"_s));
        QVERIFY(query.exec(
            u"create table TB_URL (Uniqid integer primary key autoincrement, tag int, uGroup int, "
            "num_iid nvarchar(50), detail_url nvarchar(500), title nvarchar(500), "
            "IsDownload bit default 0, bcheck bit default 1, remark nvarchar(255)%1)"_s.arg(
                withSaleNum ? u", SaleNum int not null default 0"_s : QString())));
        QVERIFY(query.exec(u"insert into TB_URL(tag,uGroup,num_iid,detail_url) "
                           "values (0,1,'11','http://item.taobao.com/item.htm?id=11')"_s));
        if (withSaleNum)
            QVERIFY(query.exec(u"update TB_URL set SaleNum=42"_s));
    }
    QSqlDatabase::removeDatabase(u"older"_s);
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT

private slots:
    void createsMissingStore();
    void addsBothColumnsToOlderStore();
    void addsOnlyMissingColumn();
    void acceptsTheDesignedStatements();
    void reportsAFileThatIsNoStore();
    void startsAfterACutShortFirstStart_data();
    void startsAfterACutShortFirstStart();
    void createsTheTablesAllOrNothing();
    void options();
    void createOptionIfMissing();
    void runChoiceOptions();
    void listViewState_data();
    void listViewState();
    void olderStoreGainsTheRulesTable();
    void groupRules();
};

void TestStore::createsMissingStore()
{
    ProgramFolder folder;
    TADOMain module(u"fresh"_s);
    QCOMPARE(module.DataModuleCreate(folder.path()), QString());
    QVERIFY(QFile::exists(folder.database()));

    QSqlDatabase db = module.ADOConn();
    QCOMPARE(scalar(db, u"PRAGMA journal_mode"_s).toString(), u"wal"_s);
    QCOMPARE(scalar(db, u"PRAGMA synchronous"_s).toInt(), 1); // NORMAL
    QCOMPARE(scalar(db, u"select group_concat(NM) from (select NM from _Parameter order by NM)"_s)
                 .toString(),
             u"4,10,11,500"_s);
    QCOMPARE(scalar(db, u"select count(*) from _Parameter where ParaValue<>''"_s).toInt(), 0);
    QCOMPARE(scalar(db, u"select count(*) from sqlite_master where type='index' "
                        "and tbl_name='TB_URL' and sql like '%num_iid, tag%'"_s)
                 .toInt(),
             1);

    // A new row: not downloaded, checked, no sales.
    QSqlQuery query(db);
    QVERIFY(query.exec(u"insert into TB_URL(tag,uGroup,num_iid,detail_url) select 0,1,'5','x'"_s));
    QVERIFY(
        query.exec(u"select IsDownload, bcheck, SaleNum, SalePrice, title, remark from TB_URL"_s));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 0);
    QCOMPARE(query.value(1).toInt(), 1);
    QCOMPARE(query.value(2).toInt(), 0);
    QCOMPARE(query.value(3).toInt(), 0);
    QCOMPARE(query.value(4).toString(), QString());
    QCOMPARE(query.value(5).toString(), QString());
}

void TestStore::addsBothColumnsToOlderStore()
{
    ProgramFolder folder;
    writeOlderStore(folder.database(), false);
    {
        TADOMain module(u"upgrade"_s);
        QCOMPARE(module.DataModuleCreate(folder.path()), QString());
        QSqlDatabase db = module.ADOConn();
        QVERIFY(columnsOf(db, u"TB_URL"_s).contains(u"SaleNum"_s));
        QVERIFY(columnsOf(db, u"TB_URL"_s).contains(u"SalePrice"_s));
        QCOMPARE(scalar(db, u"select SaleNum from TB_URL"_s).toInt(), 0);
        QCOMPARE(scalar(db, u"select SalePrice from TB_URL"_s).toInt(), 0);
    }
    const QByteArray afterFirst = [&] {
        TADOMain module(u"second"_s);
        if (!module.DataModuleCreate(folder.path()).isEmpty())
            return QByteArray();
        return columnsOf(module.ADOConn(), u"TB_URL"_s).join(u',').toUtf8();
    }();
    QCOMPARE(afterFirst, QByteArray("Uniqid,tag,uGroup,num_iid,detail_url,title,IsDownload,bcheck,"
                                    "remark,SaleNum,SalePrice"));
}

void TestStore::addsOnlyMissingColumn()
{
    ProgramFolder folder;
    writeOlderStore(folder.database(), true);
    TADOMain module(u"partial"_s);
    QCOMPARE(module.DataModuleCreate(folder.path()), QString());
    QSqlDatabase db = module.ADOConn();
    QCOMPARE(columnsOf(db, u"TB_URL"_s).count(u"SaleNum"_s), 1);
    QCOMPARE(scalar(db, u"select SaleNum from TB_URL"_s).toInt(), 42);
    QCOMPARE(scalar(db, u"select SalePrice from TB_URL"_s).toInt(), 0);
}

void TestStore::acceptsTheDesignedStatements()
{
    ProgramFolder folder;
    TADOMain module(u"statements"_s);
    QCOMPARE(module.DataModuleCreate(folder.path()), QString());
    QSqlDatabase db = module.ADOConn();
    QSqlQuery query(db);

    const QStringList statements = {
        u"select * from INFORMATION_SCHEMA.COLUMNS where Table_name='tb_url' and Column_Name='salenum'"_s,
        u"insert into _Parameter(NM,ParaValue) select 501,'1'"_s,
        u"Insert Into _Parameter(NM,ParaValue,ParaDesc)\r\nSelect '12','0','添加淘宝店铺地址-店铺类型'"_s,
        u"Insert into Tb_Groups(GroupName,Tag)\r\nselect 'A''s group',0"_s,
        u"insert into tb_url(tag,uGroup,num_iid,detail_url,title,SaleNum,SalePrice)\r\n"
        "select 0,1,'123','http://item.taobao.com/item.htm?id=123','t',7,12.50"_s,
        u"update _parameter set ParaValue='x' where NM=12"_s,
    };
    for (const QString &statement : statements)
        QVERIFY2(query.exec(statement), qPrintable(statement + u": "_s + query.lastError().text()));

    QCOMPARE(scalar(db, u"select count(*) from INFORMATION_SCHEMA.COLUMNS where "
                        "Table_name='TB_URL' and Column_Name='SalePrice'"_s)
                 .toInt(),
             1);
    QCOMPARE(scalar(db, u"select count(*) from INFORMATION_SCHEMA.COLUMNS where "
                        "Table_name='TB_URL' and Column_Name='NoSuchColumn'"_s)
                 .toInt(),
             0);
    QCOMPARE(scalar(db, u"select ParaValue from _PARAMETER where NM=12"_s).toString(), u"x"_s);
    QCOMPARE(scalar(db, u"select typeof(NM) from _Parameter where NM=12"_s).toString(),
             u"integer"_s);
    QCOMPARE(scalar(db, u"select GroupName from TB_GROUPS"_s).toString(), u"A's group"_s);
    QCOMPARE(scalar(db, u"select SalePrice from TB_URL where num_iid='123'"_s).toDouble(), 12.5);
}

void TestStore::reportsAFileThatIsNoStore()
{
    ProgramFolder folder;
    QDir().mkpath(QFileInfo(folder.database()).absolutePath());
    QFile file(folder.database());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();

    TADOMain module(u"broken"_s);
    const QString error = module.DataModuleCreate(folder.path());
    QVERIFY(!error.isEmpty());
    QCOMPARE(file.size(), 4096); // left alone
}

void TestStore::startsAfterACutShortFirstStart_data()
{
    QTest::addColumn<QString>("leftOver"); // a statement run on the file before the start

    QTest::newRow("zero-byte file") << QString();
    QTest::newRow("file without the store tables") << u"create table stray (x)"_s;
    // An older build committed each statement on its own and could stop after the first.
    QTest::newRow("file with the groups table alone")
        << u"create table TB_Groups (Uniqid integer primary key autoincrement, "
           "GroupName nvarchar(255) not null default '', Tag int not null default 0)"_s;
}

void TestStore::startsAfterACutShortFirstStart()
{
    QFETCH(QString, leftOver);
    ProgramFolder folder;
    QVERIFY(QDir().mkpath(QFileInfo(folder.database()).path()));
    {
        QFile empty(folder.database());
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    if (!leftOver.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"leftover"_s);
            db.setDatabaseName(folder.database());
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(leftOver));
        }
        QSqlDatabase::removeDatabase(u"leftover"_s);
    }

    TADOMain module(u"again"_s);
    QCOMPARE(module.DataModuleCreate(folder.path()), QString());
    QCOMPARE(scalar(module.ADOConn(), u"select count(*) from _Parameter"_s).toInt(), 4);
    QCOMPARE(scalar(module.ADOConn(), u"select count(*) from TB_URL"_s).toInt(), 0);
    QCOMPARE(scalar(module.ADOConn(), u"select count(*) from TB_Groups"_s).toInt(), 0);
}

void TestStore::createsTheTablesAllOrNothing()
{
    ProgramFolder folder;
    QVERIFY(QDir().mkpath(QFileInfo(folder.database()).path()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"half"_s);
        db.setDatabaseName(folder.database());
        QVERIFY(db.open());
        // The option rows cannot be written: a view holds the options' name.
        QVERIFY(QSqlQuery(db).exec(u"create view _Parameter as select 1 as NM"_s));
        QVERIFY(!CreateStoreTables(db).isEmpty());
        QCOMPARE(scalar(db, u"select count(*) from sqlite_master where type='table'"_s).toInt(), 0);
    }
    QSqlDatabase::removeDatabase(u"half"_s);
}

void TestStore::options()
{
    ProgramFolder folder;
    TADOMain module(u"options"_s);
    QCOMPARE(module.DataModuleCreate(folder.path()), QString());
    const QSqlDatabase db = module.ADOConn();

    QCOMPARE(ReadOption(db, GroupChoiceOption).value, QString());
    QCOMPARE(WriteOption(db, GroupChoiceOption, u"B,A"_s), QString());
    QCOMPARE(ReadOption(db, GroupChoiceOption).value, u"B,A"_s);

    QCOMPARE(WriteOption(db, ShopAddressOption, u"http://o'neil.taobao.com"_s), QString());
    QCOMPARE(ReadOption(db, ShopAddressOption).value, u"http://o'neil.taobao.com"_s);

    // A missing row reads empty and is not created by a write.
    QCOMPARE(WriteOption(db, ClearLinkOption, u"1"_s), QString());
    const StoreResult<QString> missing = ReadOption(db, ClearLinkOption);
    QCOMPARE(missing.value, QString());
    QCOMPARE(missing.errorText, QString());
    QCOMPARE(scalar(db, u"select count(*) from _Parameter where NM=501"_s).toInt(), 0);

    // A store that cannot answer says so, beside an empty value.
    QVERIFY(QSqlQuery(db).exec(u"alter table _Parameter rename to _Gone"_s));
    const StoreResult<QString> failed = ReadOption(db, GroupChoiceOption);
    QCOMPARE(failed.value, QString());
    QVERIFY(!failed.errorText.isEmpty());
    QVERIFY(!WriteOption(db, GroupChoiceOption, u"C"_s).isEmpty());
    QVERIFY(!CreateOptionIfMissing(db, PagePriceOption, u"0"_s).isEmpty());
}

void TestStore::createOptionIfMissing()
{
    ProgramFolder folder;
    TADOMain module(u"create"_s);
    QCOMPARE(module.DataModuleCreate(folder.path()), QString());
    const QSqlDatabase db = module.ADOConn();

    QCOMPARE(CreateOptionIfMissing(db, ClearLinkOption, u"1"_s), QString());
    QCOMPARE(CreateOptionIfMissing(db, ShopTypeOption, u"0"_s, u"添加淘宝店铺地址-店铺类型"_s),
             QString());
    QCOMPARE(WriteOption(db, ClearLinkOption, u"0"_s), QString());
    QCOMPARE(CreateOptionIfMissing(db, ClearLinkOption, u"1"_s), QString());

    QCOMPARE(ReadOption(db, ClearLinkOption).value, u"0"_s);
    QCOMPARE(scalar(db, u"select count(*) from _Parameter where NM=501"_s).toInt(), 1);
    QCOMPARE(scalar(db, u"select ParaDesc from _Parameter where NM=12"_s).toString(),
             u"添加淘宝店铺地址-店铺类型"_s);
}

void TestStore::runChoiceOptions()
{
    ProgramFolder folder;
    TADOMain module(u"choices"_s);
    QCOMPARE(module.DataModuleCreate(folder.path()), QString());
    const QSqlDatabase db = module.ADOConn();

    // A store without the rows (a new one, or one of an older version): the defaults, and the
    // rows made with them so that the choices can be saved.
    QCOMPARE(scalar(db, u"select count(*) from _Parameter where NM in (604,605)"_s).toInt(), 0);
    const StoreResult<RunChoiceOptions> fresh = LoadRunChoiceOptions(db);
    QCOMPARE(fresh.errorText, QString());
    QCOMPARE(fresh.value.continuePastFailure, false);
    QCOMPARE(fresh.value.skipPackagedItems, true);
    QCOMPARE(ReadOption(db, ContinuePastFailureOption).value, u"0"_s);
    QCOMPARE(ReadOption(db, SkipPackagedItemsOption).value, u"1"_s);
    QCOMPARE(scalar(db, u"select ParaDesc from _Parameter where NM=604"_s).toString(),
             u"下载失败时继续下一个宝贝"_s);
    QCOMPARE(scalar(db, u"select ParaDesc from _Parameter where NM=605"_s).toString(),
             u"追加时跳过已在数据包中的宝贝"_s);

    // Saved and read back, both ways.
    for (const bool on : {true, false}) {
        QCOMPARE(SaveRunChoiceOptions(db, RunChoiceOptions{on, !on}), QString());
        QCOMPARE(ReadOption(db, ContinuePastFailureOption).value, on ? u"1"_s : u"0"_s);
        const StoreResult<RunChoiceOptions> read = LoadRunChoiceOptions(db);
        QCOMPARE(read.errorText, QString());
        QCOMPARE(read.value.continuePastFailure, on);
        QCOMPARE(read.value.skipPackagedItems, !on);
    }
    QCOMPARE(scalar(db, u"select count(*) from _Parameter where NM in (604,605)"_s).toInt(), 2);

    // Anything but "1" is off.
    QCOMPARE(WriteOption(db, SkipPackagedItemsOption, u"yes"_s), QString());
    QCOMPARE(LoadRunChoiceOptions(db).value.skipPackagedItems, false);

    // A store that cannot answer says so; the choices keep their defaults.
    QVERIFY(QSqlQuery(db).exec(u"alter table _Parameter rename to _Gone"_s));
    const StoreResult<RunChoiceOptions> failed = LoadRunChoiceOptions(db);
    QVERIFY(!failed.errorText.isEmpty());
    QCOMPARE(failed.value.continuePastFailure, false);
    QCOMPARE(failed.value.skipPackagedItems, true);
    QVERIFY(!SaveRunChoiceOptions(db, RunChoiceOptions{}).isEmpty());
}

void TestStore::listViewState_data()
{
    QTest::addColumn<QString>("widths"); // the stored texts; a null text: no row
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QList<int>>("columnWidths");
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<bool>("ascending");

    QTest::newRow("no rows") << QString() << QString() << QList<int>() << -1 << false;
    QTest::newRow("empty rows") << u""_s << u""_s << QList<int>() << -1 << false;
    QTest::newRow("kept") << u"100,330,360,60,60,98,119"_s << u"3,0"_s
                          << QList<int>{100, 330, 360, 60, 60, 98, 119} << 3 << false;
    QTest::newRow("ascending on the first column")
        << u""_s << u"0,1"_s << QList<int>() << 0 << true;
    QTest::newRow("too few widths") << u"100,330"_s << u"6,1"_s << QList<int>() << 6 << true;
    QTest::newRow("a width of 0") << u"100,330,360,0,60,98,119"_s << u""_s << QList<int>() << -1
                                  << false;
    QTest::newRow("a width that is no number")
        << u"100,330,360,6x,60,98,119"_s << u""_s << QList<int>() << -1 << false;
    QTest::newRow("a sort column beyond the last")
        << u""_s << u"7,1"_s << QList<int>() << -1 << false;
    QTest::newRow("a direction that is no flag")
        << u""_s << u"3,yes"_s << QList<int>() << -1 << false;
}

void TestStore::listViewState()
{
    QFETCH(QString, widths);
    QFETCH(QString, sort);
    QFETCH(QList<int>, columnWidths);
    QFETCH(int, sortColumn);
    QFETCH(bool, ascending);

    ProgramFolder folder;
    TADOMain module(u"listview"_s);
    QCOMPARE(module.DataModuleCreate(folder.path()), QString());
    const QSqlDatabase db = module.ADOConn();
    if (!widths.isNull())
        QCOMPARE(CreateOptionIfMissing(db, ListColumnWidthsOption, widths), QString());
    if (!sort.isNull())
        QCOMPARE(CreateOptionIfMissing(db, ListSortOption, sort), QString());

    const StoreResult<ListViewState> read = LoadListViewState(db, 7);
    QCOMPARE(read.errorText, QString());
    QCOMPARE(read.value.columnWidths, columnWidths);
    QCOMPARE(read.value.sortColumn, sortColumn);
    QCOMPARE(read.value.sortAscending, ascending);

    // Saved (the rows made when missing) and read back as saved.
    const ListViewState saved{{80, 400, 300, 61, 62, 120, 90}, 4, true};
    QCOMPARE(SaveListViewState(db, saved), QString());
    const StoreResult<ListViewState> again = LoadListViewState(db, 7);
    QCOMPARE(again.value.columnWidths, saved.columnWidths);
    QCOMPARE(again.value.sortColumn, 4);
    QVERIFY(again.value.sortAscending);
    QCOMPARE(scalar(db, u"select count(*) from _Parameter where NM in (606,607)"_s).toInt(), 2);
}

void TestStore::olderStoreGainsTheRulesTable()
{
    ProgramFolder folder;
    writeOlderStore(folder.database(), true);
    {
        TADOMain module(u"rules upgrade"_s);
        QCOMPARE(module.DataModuleCreate(folder.path()), QString());
        QSqlDatabase db = module.ADOConn();
        QCOMPARE(columnsOf(db, u"TB_GroupRules"_s),
                 (QStringList{u"uGroup"_s, u"PriceFactor"_s, u"PriceAdded"_s, u"PriceRounding"_s,
                              u"TitleReplace"_s, u"MaxTitleBytes"_s}));
        GroupRules rules;
        rules.maxTitleBytes = 60;
        QCOMPARE(SaveGroupRules(db, 1, rules), QString());
    }
    // The next start keeps the table and what it holds.
    TADOMain module(u"rules again"_s);
    QCOMPARE(module.DataModuleCreate(folder.path()), QString());
    QCOMPARE(LoadGroupRules(module.ADOConn(), 1).value.maxTitleBytes, 60);
    QCOMPARE(scalar(module.ADOConn(), u"select SaleNum from TB_URL"_s).toInt(), 42);
}

void TestStore::groupRules()
{
    ProgramFolder folder;
    TADOMain module(u"rules"_s);
    QCOMPARE(module.DataModuleCreate(folder.path()), QString());
    const QSqlDatabase db = module.ADOConn();
    QSqlQuery query(db);
    QVERIFY(query.exec(u"insert into TB_Groups(GroupName,Tag) select 'A',0"_s));
    QVERIFY(query.exec(u"insert into TB_Groups(GroupName,Tag) select 'B',0"_s));
    QVERIFY(query.exec(u"insert into TB_URL(tag,uGroup,num_iid,detail_url) select 0,2,'7','x'"_s));

    // No row: no rules.
    const StoreResult<GroupRules> none = LoadGroupRules(db, 1);
    QCOMPARE(none.errorText, QString());
    QCOMPARE(none.value, GroupRules{});

    GroupRules rules;
    rules.factorTenThousandths = 12345;
    rules.addedCents = -550;
    rules.rounding = PriceRounding::NinetyNine;
    rules.titleReplacements = {{u"包邮 "_s, QString()}, {u"it's"_s, u"a=b"_s}};
    rules.maxTitleBytes = 60;
    QCOMPARE(SaveGroupRules(db, 2, rules), QString());
    QCOMPARE(LoadGroupRules(db, 2).value, rules);
    QCOMPARE(LoadGroupRules(db, 1).value, GroupRules{});
    QCOMPARE(LoadRulesOfRow(db, 1).value, rules); // row 1 is in group 2
    QCOMPARE(LoadRulesOfRow(db, 99).value, GroupRules{});

    GroupRules other;
    other.rounding = PriceRounding::WholeYuan;
    QCOMPARE(SaveGroupRules(db, 1, other), QString());
    const StoreResult<QHash<qint64, GroupRules>> all = LoadAllGroupRules(db);
    QCOMPARE(all.errorText, QString());
    QCOMPARE(all.value.size(), 2);
    QCOMPARE(all.value.value(1), other);
    QCOMPARE(all.value.value(2), rules);

    // Saved again: replaced, one row a group; rules that change nothing leave no row.
    rules.maxTitleBytes = 0;
    QCOMPARE(SaveGroupRules(db, 2, rules), QString());
    QCOMPARE(LoadGroupRules(db, 2).value, rules);
    QCOMPARE(SaveGroupRules(db, 1, GroupRules{}), QString());
    QCOMPARE(scalar(db, u"select group_concat(uGroup) from TB_GroupRules"_s).toString(), u"2"_s);

    // A row written by another hand: values out of range read as their defaults, a line
    // without "=" is skipped.
    QVERIFY(query.exec(u"insert into TB_GroupRules(uGroup,PriceFactor,PriceAdded,PriceRounding,"
                       "TitleReplace,MaxTitleBytes) select 3,-2,'x',9,'a=b\nbad\n=c\r\nd=',-5"_s));
    GroupRules repaired;
    repaired.titleReplacements = {{u"a"_s, u"b"_s}, {u"d"_s, QString()}};
    QCOMPARE(LoadGroupRules(db, 3).value, repaired);

    // A store that cannot answer says so.
    QVERIFY(query.exec(u"alter table TB_GroupRules rename to Gone"_s));
    QVERIFY(!LoadGroupRules(db, 2).errorText.isEmpty());
    QVERIFY(!LoadRulesOfRow(db, 1).errorText.isEmpty());
    QVERIFY(!LoadAllGroupRules(db).errorText.isEmpty());
    QVERIFY(!SaveGroupRules(db, 2, rules).isEmpty());
    QVERIFY(!SaveGroupRules(db, 2, GroupRules{}).isEmpty());
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
