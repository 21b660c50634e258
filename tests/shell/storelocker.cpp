// Holds the store of a program folder locked, as another program would: storelocker DB-FILE
// MILLISECONDS. Prints "locked" once it holds the lock and "released" when it lets go.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: storelocker DB-FILE MILLISECONDS\n";
        return 2;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    QSqlQuery query(db);
    if (!db.open() || !query.exec(QStringLiteral("begin exclusive"))) {
        QTextStream(stderr) << db.lastError().text() << query.lastError().text() << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "locked" << Qt::endl;
    QThread::msleep(QByteArray(argv[2]).toULong());
    query.exec(QStringLiteral("commit"));
    out << "released" << Qt::endl;
    return 0;
}
