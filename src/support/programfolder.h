#pragma once

#include <QString>

// The folder of the running program file, with a trailing separator.
[[nodiscard]] QString ProgramFolder();

// `folder` with exactly one trailing '/'.
[[nodiscard]] QString WithTrailingSeparator(const QString &folder);

// Where the program keeps the files it writes: the store (TBData/), Orvane.ini, the tips file,
// Error.log and the browser profile.
struct DataLayout
{
    QString programFolder; // the program files, with a trailing '/'
    QString dataFolder;    // with a trailing '/'

    // An installed copy: its folder may not be written, so its data live with the user and a
    // settings file beside the program only gives the defaults.
    [[nodiscard]] bool installed() const { return dataFolder != programFolder; }
};

// Whether a file can be made in `folder`. Tried, not read from the permission bits: an access
// list, a read-only mount or an immutable folder refuse what the bits allow.
[[nodiscard]] bool FolderIsWritable(const QString &folder);

// The user's data folder of the program (its application data location), with a trailing '/';
// empty when the system has none. Both programs run under the application name "Orvane", so they
// find the same folder.
[[nodiscard]] QString UserDataFolder();

// A program folder that may be written keeps everything beside the program (a portable copy);
// any other keeps the data in UserDataFolder().
[[nodiscard]] DataLayout LayoutOf(const QString &programFolder);
