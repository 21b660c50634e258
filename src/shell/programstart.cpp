#include "programstart.h"

#include "download/tthreaddownload.h"
#include "shell/pictures.h"
#include "shell/storestartup.h"
#include "store/tadomain.h"
#include "support/appidentity.h"
#include "support/fileversion.h"
#include "support/programfolder.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)
#include <QFile>

#include <malloc.h>
#include <sys/mman.h>
#endif

namespace {

#if defined(Q_OS_LINUX) && defined(__GLIBC__)
// A long list is read into tens of megabytes of small blocks, and faulting them in page by page
// costs more than reading them. The heap is grown once, ahead, and asks for 2 MB pages; the
// kernel fills them on first touch only, so a start with no rows holds no more for it.
void PrepareHeap()
{
    constexpr int Pad = 64 << 20;
    mallopt(M_TRIM_THRESHOLD, 2 * Pad);
    mallopt(M_TOP_PAD, Pad);
    // Grows the heap by a block and the pad (kept from being optimised away); large blocks go
    // on being mapped on their own and given back when freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    void *volatile block = malloc(16 << 20);
    free(block);
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (!line.endsWith("[heap]"))
            continue;
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        const quintptr start = range.value(0).toULongLong(nullptr, 16);
        const quintptr end = range.value(1).toULongLong(nullptr, 16);
        if (start && end > start)
            madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
}
#else
void PrepareHeap() {}
#endif

} // namespace

int RunProgram(int &argc, char **argv, const ProgramStart &start)
{
    // The add-links dialog's hidden browser page needs this before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setWindowIcon(Pictures::applicationIcon());

    // Qt's own buttons (Yes, No, Cancel) in Chinese.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    TfrmLoginShow splash;
    splash.setWindowTitle(QString::fromUtf16(ApplicationTitle));
    splash.setDelay(start.splashDelayMs);

    const QString programFolder = start.programFolder.isEmpty()
                                      ? ProgramFolder()
                                      : WithTrailingSeparator(start.programFolder);
    TADOMain dataModule;
    if (const QString error = dataModule.DataModuleCreate(programFolder); !error.isEmpty()) {
        ReportStoreOpenFailure(error, programFolder);
        return 1;
    }

    std::unique_ptr<TfrmFromDownload> mainWindow;
    QObject::connect(&splash, &TfrmLoginShow::timeUp, &splash, [&] {
        splash.hide();
        MainWindowSetup setup;
        setup.db = dataModule.ADOConn();
        setup.programFolder = programFolder;
        setup.settings = LoadAppSettings(programFolder);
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
