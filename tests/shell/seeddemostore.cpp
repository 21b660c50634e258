// Fills the store of a program folder with a few groups and rows, for screenshots and manual
// checks: seed_demo_store PROGRAM-FOLDER
// For the demo download (tools/run --demo): seed_demo_store --demo PROGRAM-FOLDER PACKAGE-PATH
// puts the item lines (link,title,sales,price) read from standard input into the group "演示",
// all checked, shows that group and sets the package path.
#include "sourcelist/groupcommands.h"
#include "sources/itemlinks.h"
#include "store/options.h"
#include "store/tadomain.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTextStream>

namespace {

int seedDemoDownload(const QSqlDatabase &db, const QString &packagePath,
                     const ItemLinkPrefixes &prefixes)
{
    QTextStream in(stdin);
    QStringList lines;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    if (const QString bad = CheckItemLines(lines, prefixes); lines.isEmpty() || !bad.isEmpty()) {
        QTextStream(stderr) << "seed_demo_store: no usable item lines on standard input\n" << bad;
        return 1;
    }
    const QString group = QStringLiteral("演示");
    const QString error = InsertGroup(db, group);
    const auto groups = ListGroups(db, true);
    qint64 groupId = -1;
    for (const GroupEntry &entry : groups.value) {
        if (entry.name == group)
            groupId = entry.uniqid;
    }
    if (groupId < 0) {
        QTextStream(stderr) << "seed_demo_store: " << error << "\n";
        return 1;
    }
    const InsertResult inserted =
        InsertSourceLines(db, lines, InsertVariant::A, 0, int(groupId), prefixes);
    for (const QString &failure : {inserted.errorText, WriteOption(db, GroupChoiceOption, group),
                                   WriteOption(db, SaveFileOption, packagePath)}) {
        if (!failure.isEmpty()) {
            QTextStream(stderr) << "seed_demo_store: " << failure << "\n";
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool demo = argc == 4 && qstrcmp(argv[1], "--demo") == 0;
    if (argc != 2 && !demo) {
        QTextStream(stderr) << "usage: seed_demo_store PROGRAM-FOLDER\n"
                               "       seed_demo_store --demo PROGRAM-FOLDER PACKAGE-PATH "
                               "< item lines\n";
        return 2;
    }
    QString folder = QString::fromLocal8Bit(argv[demo ? 2 : 1]);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');

    TADOMain store;
    if (const QString error = store.DataModuleCreate(folder); !error.isEmpty()) {
        QTextStream(stderr) << error << "\n";
        return 1;
    }
    const QSqlDatabase db = store.ADOConn();
    const ItemLinkPrefixes prefixes = ItemLinkPrefixes::fromHosts(
        QStringLiteral("item.taobao.com"), QStringLiteral("detail.tmall.com"));
    if (demo)
        return seedDemoDownload(db, QString::fromLocal8Bit(argv[3]), prefixes);

    const QStringList groups = {QStringLiteral("女装新品"), QStringLiteral("数码配件"),
                                QStringLiteral("家居日用")};
    const QStringList titles = {
        QStringLiteral("春季新款韩版宽松针织开衫外套"), QStringLiteral("高腰显瘦直筒牛仔裤"),
        QStringLiteral("Type-C 快充数据线 1.5 米"),     QStringLiteral("无线蓝牙耳机 降噪版"),
        QStringLiteral("北欧风陶瓷马克杯 带盖"),        QStringLiteral("加厚纯棉浴巾 两条装"),
    };
    const auto failed = [](const QString &error) {
        if (error.isEmpty())
            return false;
        QTextStream(stderr) << "seed_demo_store: " << error << "\n";
        return true;
    };
    int id = 520000100;
    for (int g = 0; g < groups.size(); ++g) {
        if (failed(InsertGroup(db, groups.at(g))))
            return 1;
        const qint64 group = ListGroups(db, true).value.last().uniqid;
        QStringList lines;
        for (int i = 0; i < 6; ++i, ++id) {
            const QString &prefix = (i % 3 == 2) ? prefixes.mall : prefixes.shop;
            lines.append(QStringLiteral("%1%2,%3,%4,%5")
                             .arg(prefix)
                             .arg(id)
                             .arg(titles.at((g * 2 + i) % titles.size()))
                             .arg((i * 137 + g * 53) % 2000)
                             .arg(QString::number(19.9 + (id % 50) * 3.5, 'f', 2)));
        }
        if (failed(
                InsertSourceLines(db, lines, InsertVariant::A, 0, int(group), prefixes).errorText))
            return 1;
    }
    QSqlQuery query(db);
    query.exec(QStringLiteral("update TB_URL set IsDownload=1, remark='完成-2026:12:01 10:20:30' "
                              "where Uniqid % 4 = 0"));
    return failed(
               WriteOption(db, GroupChoiceOption, groups.at(0) + QLatin1Char(',') + groups.at(1)))
               ? 1
               : 0;
}
