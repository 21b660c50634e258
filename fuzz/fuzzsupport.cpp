/*
 * Shared helpers for the fuzz targets. libFuzzer calls the initializer once before any input, and
 * it creates the one application object. ScratchFolder creates its folder on first use and keeps
 * it for the whole process. A failing FUZZ_CHECK ends in FuzzFail.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Some routines pump events while they split long texts.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

QString Utf8Text(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QString Utf16Text(const std::string &bytes)
{
    // Only whole code units are read, in the machine's byte order: 5 bytes give 2 units and the
    // last byte is dropped.
    return QString(reinterpret_cast<const QChar *>(bytes.data()), qsizetype(bytes.size() / 2));
}

QString ScratchFolder()
{
    // The static owner keeps the directory until exit, when the QTemporaryDir destructor removes
    // it.
    static const auto folder = [] {
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                   QStringLiteral("/orvane-fuzz-XXXXXX"));
        if (!dir->isValid())
            FuzzFail("scratch folder", dir->errorString());
        return dir;
    }();
    return folder->path();
}

bool DirectlyInside(const QString &path, const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    if (!cleanPath.startsWith(cleanFolder + u'/'))
        return false;
    const QString name = cleanPath.mid(cleanFolder.size() + 1);
    // Comparing absolute parents also covers relative paths, which are resolved against the
    // current folder.
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u".." &&
           QFileInfo(path).absolutePath() == QFileInfo(folder).absoluteFilePath();
}

void FuzzFail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "==FUZZ CHECK FAILED== %s\n%s\n", what, qUtf8Printable(detail));
    std::fflush(stderr);
    std::abort();
}
