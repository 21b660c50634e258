#include "shell/storestartup.h"
#include "store/tadomain.h"
#include "support/appidentity.h"
#include "support/programfolder.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));

    // Qt's own buttons (Yes, No, Cancel) in Chinese.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    const QString programFolder = ProgramFolder();
    TADOMain dataModule;
    if (const QString error = dataModule.DataModuleCreate(programFolder); !error.isEmpty()) {
        ReportStoreOpenFailure(error, programFolder);
        return 1;
    }

    QMainWindow mainWindow;
    mainWindow.setObjectName(QStringLiteral("frmFromDownload"));
    mainWindow.setWindowTitle(QString::fromUtf16(ApplicationTitle));
    mainWindow.resize(1032, 746);
    mainWindow.show();
    return app.exec();
}
