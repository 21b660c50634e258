/*
 * Loads and saves the download options, which are kept as numbered rows in the option store, and
 * builds the default package path. LoadDownloadOptions reads the four flags in the order of
 * FlagOptions, creating missing rows with their defaults. It then reads the save path: an empty
 * one becomes a dated file in the default folder, which is created, and the path is written back.
 * SaveDownloadOptions writes all five keys. NewOutputFile numbers the dated name while it is
 * taken.
 */
#include "downloadoptions.h"

#include "store/options.h"
#include "support/textroutines.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A flag's option key and the text its row is created with when missing. FlagOptions must keep the
// order of the targets array in LoadDownloadOptions, which pairs them by index.
struct FlagOption
{
    int key;
    const char *defaultValue;
};

const FlagOption FlagOptions[] = {
    {ClearLinkOption, "1"},
    {PagePriceOption, "0"},
    {DescLocalOption, "1"},
    {PackageVersionOption, "0"},
};

void createFolder(const QString &folder)
{
    QDir().mkdir(folder); // one level; a failure shows when the download checks the folder
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString DefaultOutputFolder(const QString &programFolder)
{
#ifdef Q_OS_WIN
    const QString drive =
        TextBetween(QDir::toNativeSeparators(programFolder), {}, QStringLiteral("\\"));
    return drive + QStringLiteral("/LQDownload/");
#else
    Q_UNUSED(programFolder)
    return QDir::homePath() + QStringLiteral("/LQDownload/");
#endif
}

QString DefaultOutputFile(const QString &folder, const QDateTime &now)
{
    return folder + QStringLiteral("淘宝助理数据包_") + now.toString(QStringLiteral("yyMMddhhmm")) +
           QStringLiteral(".csv");
}

QString NewOutputFile(const QString &folder, const QDateTime &now)
{
    const QString name = DefaultOutputFile(folder, now);
    QString fresh = name;
    // The number goes before the extension: chopped(4) drops ".csv", so "X.csv" becomes "X_2.csv",
    // then "X_3.csv" while that one exists too.
    for (int number = 2; QFileInfo::exists(fresh); ++number)
        fresh = name.chopped(4) + QStringLiteral("_%1.csv").arg(number);
    return fresh;
}

StoreResult<DownloadOptions> LoadDownloadOptions(QSqlDatabase db, const QString &defaultFolder,
                                                 const QDateTime &now)
{
    StoreResult<DownloadOptions> result;
    DownloadOptions &options = result.value;
    bool *const targets[] = {&options.clearLink, &options.pagePrice, &options.descLocal,
                             &options.version55};
    for (int i = 0; i < 4; ++i) {
        const FlagOption &option = FlagOptions[i];
        const StoreResult<QString> stored =
            ReadOptionOrCreate(db, option.key, QLatin1String(option.defaultValue));
        // The first failed read returns at once, and the flags not yet read keep the struct's
        // defaults.
        if (!stored.ok()) {
            result.errorText = stored.errorText;
            return result;
        }
        const QString &value = stored.value;
        // 603 holds "0" for the 5.5 layout; the flags hold "1" for on.
        *targets[i] = option.key == PackageVersionOption ? value == QLatin1String("0")
                                                         : value == QLatin1String("1");
    }

    const StoreResult<QString> saveFile = ReadOption(db, SaveFileOption);
    options.saveFile = TrimBlanks(saveFile.value);
    // A stored path's folder is left as it is: when it is gone, the download says so.
    if (!options.saveFile.isEmpty())
        return result;
    createFolder(defaultFolder);
    options.saveFile = QDir::toNativeSeparators(DefaultOutputFile(defaultFolder, now));
    // If reading 500 failed, this run still gets the default path, but nothing is written and the
    // read's error is returned.
    result.errorText =
        saveFile.ok() ? WriteOption(db, SaveFileOption, options.saveFile) : saveFile.errorText;
    return result;
}

QString SaveDownloadOptions(QSqlDatabase db, const DownloadOptions &options)
{
    // 603 is written inverted: version55 true stores "0", which is how LoadDownloadOptions reads
    // it back.
    const std::pair<int, QString> values[] = {
        {SaveFileOption, options.saveFile},
        {ClearLinkOption, flag(options.clearLink)},
        {PagePriceOption, flag(options.pagePrice)},
        {DescLocalOption, flag(options.descLocal)},
        {PackageVersionOption, flag(!options.version55)},
    };
    // Writing stops at the first error, so the later keys keep what was stored before.
    for (const auto &[key, value] : values) {
        if (QString error = WriteOption(db, key, value); !error.isEmpty())
            return error;
    }
    return {};
}
