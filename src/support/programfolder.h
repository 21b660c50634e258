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
    // An installed copy: its data live with the user, a settings file beside the program only
    // gives the defaults, and the system's package manager (or an installer) updates it.
    bool installed = false;
};

// The file a package or an installer lays beside the programs. It marks an installed copy
// even to a user who may write its folder (root, an elevated administrator), whose data must
// not go among the package's files nor its updater replace them.
inline constexpr char InstalledMarkName[] = "orvane.installed";

// Whether a file can be made in `folder`. Tried, not read from the permission bits: an access
// list, a read-only mount or an immutable folder refuse what the bits allow.
[[nodiscard]] bool FolderIsWritable(const QString &folder);

// The user's data folder of the program (its application data location), with a trailing '/';
// empty when the system names none. Both programs run under the application name "Orvane", so they
// find the same folder.
[[nodiscard]] QString UserDataFolder();

// Whether the programs in `programFolder` are an installed copy: marked so, or in a folder
// the user may not write.
[[nodiscard]] bool IsInstalledCopy(const QString &programFolder);

// An installed copy keeps its data in UserDataFolder(); any other (a portable copy) beside the
// program.
[[nodiscard]] DataLayout LayoutOf(const QString &programFolder);

// What the programs say when asked to update an installed copy.
[[nodiscard]] QString InstalledCopyUpdateText();
