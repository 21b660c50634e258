#include "programstart.h"

#include "download/tthreaddownload.h"
#include "shell/heapsetup.h"
#include "shell/pictures.h"
#include "shell/storestartup.h"
#include "store/tadomain.h"
#include "support/appidentity.h"
#include "support/fileversion.h"
#include "support/programfolder.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

int RunProgram(int &argc, char **argv, const ProgramStart &start)
{
    // The add-links dialog's hidden browser page needs this before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    // The desktop entry the window belongs to (its app id under Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
    QApplication::setWindowIcon(Pictures::applicationIcon());

    // Qt's own buttons (Yes, No, Cancel) in Chinese.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    TfrmLoginShow splash;
    splash.setWindowTitle(QString::fromUtf16(ApplicationTitle));
    splash.setDelay(start.splashDelayMs);

    const DataLayout layout =
        LayoutOf(start.programFolder.isEmpty() ? ProgramFolder() : start.programFolder);
    // An installed copy's first start: its data folder is not there yet. A folder that cannot
    // be made shows as the store's failure to open, naming it.
    QDir().mkpath(layout.dataFolder);
    TADOMain dataModule;
    if (const QString error = dataModule.DataModuleCreate(layout.dataFolder); !error.isEmpty()) {
        ReportStoreOpenFailure(error, layout.programFolder);
        return 1;
    }

    std::unique_ptr<TfrmFromDownload> mainWindow;
    QObject::connect(&splash, &TfrmLoginShow::timeUp, &splash, [&] {
        splash.hide();
        MainWindowSetup setup;
        setup.db = dataModule.ADOConn();
        setup.programFolder = layout.programFolder;
        setup.dataFolder = layout.dataFolder;
        setup.installedCopy = layout.installed;
        setup.settings = LoadAppSettings(layout.dataFolder, layout.programFolder);
        setup.version = FileVersionText();
        // After the program file's read, whose buffer is given back whole.
        PrepareHeap();
        setup.endsApplication = true;
        setup.loginDelayMs = start.loginDelayMs;
        setup.tipsDelayMs = start.tipsDelayMs;
        setup.tipsWaitMs = start.tipsWaitMs;
        mainWindow = std::make_unique<TfrmFromDownload>(setup);
        if (start.windowCreated)
            start.windowCreated(*mainWindow);
        mainWindow->showMaximized();
    });
    splash.show();
    const int code = app.exec();
    // The window and its run go first; then any picture worker still going is stopped and
    // waited for, its part file removed, before the application object goes.
    mainWindow.reset();
    TThreadDownload::StopAll(QDeadlineTimer(TThreadDownload::ShutdownWaitMs));
    return code;
}
