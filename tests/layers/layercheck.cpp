/*
 * Checks the include lines of a source tree against layer rules given as text. parseRules turns
 * the rules into a table of which top-level folder may include which, the core's libraries and
 * forbidden Qt modules, and the files allowed to include window headers. CheckLayers walks every
 * .h and .cpp under the root, resolves each include and reports every rule it breaks.
 * LibrarySources and CoreSources read the core's file list out of a CMakeLists.txt text, and
 * callers pass that list back in as coreFiles.
 */
#include "layercheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

struct Rules
{
    QHash<QString, QSet<QString>> allowedFolders; // folder -> folders it may include
    QStringList coreLibraries;
    QStringList coreForbiddenModules;
    // Relative paths of individual files, not folders, that may include a tfrm header.
    QSet<QString> windowIncluders;
};

QStringList words(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

Rules parseRules(const QString &text)
{
    Rules rules;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Everything after '#' is a comment. The key is the text before the first ':', and the
        // values are the words after it, later colons included: "folder store: support" lets store
        // include support. A repeated key replaces the earlier values, and unknown keys are
        // ignored.
        line = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const QString key = line.section(QLatin1Char(':'), 0, 0).trimmed();
        const QStringList values = words(line.section(QLatin1Char(':'), 1));
        if (key.startsWith(QLatin1String("folder "))) {
            const QString folder = key.mid(7).trimmed();
            rules.allowedFolders[folder] = QSet<QString>(values.begin(), values.end());
        } else if (key == QLatin1String("core-libraries")) {
            rules.coreLibraries = values;
        } else if (key == QLatin1String("core-forbids")) {
            rules.coreForbiddenModules = values;
        } else if (key == QLatin1String("window-includers")) {
            rules.windowIncluders = QSet<QString>(values.begin(), values.end());
        }
    }
    return rules;
}

// The first path segment: "store/a.cpp" gives "store", while a file directly in the root gives its
// own name.
QString folderOf(const QString &relativePath)
{
    return relativePath.section(QLatin1Char('/'), 0, 0);
}

} // namespace

QStringList CheckLayers(const QString &sourceRoot, const QString &rulesText,
                        const QStringList &coreFiles, const QString &qtHeadersDir)
{
    const Rules rules = parseRules(rulesText);
    const QSet<QString> core(coreFiles.begin(), coreFiles.end());
    const QDir root(sourceRoot);
    static const QRegularExpression includePattern(
        QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));

    QStringList broken;
    QDirIterator it(sourceRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = root.relativeFilePath(path);
        const QString folder = folderOf(file);
        QFile source(path);
        // A file that cannot be opened is passed over without a report.
        if (!source.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        int lineNumber = 0;
        while (!source.atEnd()) {
            ++lineNumber;
            const QString line = QString::fromUtf8(source.readLine());
            const auto match = includePattern.match(line);
            if (!match.hasMatch())
                continue;
            const QString header = match.captured(2);
            const QString where = QStringLiteral("%1:%2: ").arg(file).arg(lineNumber);

            // Angle-bracket includes matter only in core files. Each forbidden module adds one
            // finding if it is the header's folder (<QtWidgets/QWidget>) or holds a header of that
            // name under qtHeadersDir (<QWidget>).
            if (match.captured(1) == QLatin1String("<")) {
                if (!core.contains(file))
                    continue;
                for (const QString &module : rules.coreForbiddenModules) {
                    if (header.startsWith(module + QLatin1Char('/')) ||
                        QFileInfo::exists(qtHeadersDir + QLatin1Char('/') + module +
                                          QLatin1Char('/') + header))
                        broken.append(
                            where +
                            QStringLiteral("the core includes <%1> of %2").arg(header, module));
                }
                continue;
            }

            // A quoted include names a file of src/, or one beside the includer.
            QString target = header.contains(QLatin1Char('/'))
                                 ? header
                                 : QFileInfo(file).path() + QLatin1Char('/') + header;
            if (!QFileInfo::exists(root.filePath(target)))
                continue; // generated, or outside src/
            // Turns the "./b.h" of a file in the root, or a "shell/../store/b.h", into the form
            // that the core set and folderOf compare against.
            target = QDir::cleanPath(target);
            // The core links no window library, so it includes none of their headers, whatever
            // folder they sit in.
            if (core.contains(file) && !core.contains(target))
                broken.append(
                    where +
                    QStringLiteral("the core includes %1, which is not in the core").arg(header));
            const QString targetFolder = folderOf(target);
            // An include within one folder skips the remaining checks, the window rule included.
            if (targetFolder == folder)
                continue;
            // A folder with no rules line gets an empty set from value(), so any include from it
            // into another folder is reported.
            if (!rules.allowedFolders.value(folder).contains(targetFolder))
                broken.append(
                    where +
                    QStringLiteral("%1 may not include %2 (%3)").arg(folder, targetFolder, header));
            // Window headers are recognised by a file name starting with tfrm. One include can add
            // this finding on top of a folder or core finding.
            if (QFileInfo(target).fileName().startsWith(QLatin1String("tfrm")) &&
                !rules.windowIncluders.contains(file))
                broken.append(
                    where +
                    QStringLiteral("only the main window includes the window %1").arg(header));
        }
    }
    // Sorting makes the result independent of the order the directory walk returns files in.
    broken.sort();
    return broken;
}

QStringList LibrarySources(const QString &cmakeText, const QString &library)
{
    // The \b after the escaped name keeps "core" from matching add_library(core2. [^)]* stops at
    // the first ')', and only the first matching call is read.
    const QRegularExpression call(QStringLiteral(R"(add_library\(\s*%1\b([^)]*)\))")
                                      .arg(QRegularExpression::escape(library)));
    const auto match = call.match(cmakeText);
    QStringList sources;
    if (!match.hasMatch())
        return sources;
    // Drops each line's '#' comment and keeps only words ending in .cpp or .h, so options such as
    // STATIC and variables fall away. With no matching call, the list stays empty.
    for (QString line : match.captured(1).split(QLatin1Char('\n'))) {
        line = line.section(QLatin1Char('#'), 0, 0);
        for (const QString &word : words(line)) {
            if (word.endsWith(QLatin1String(".cpp")) || word.endsWith(QLatin1String(".h")))
                sources.append(word);
        }
    }
    return sources;
}

QStringList CoreSources(const QString &cmakeText, const QString &rulesText)
{
    QStringList sources;
    // Lists are joined in the rules' order, and a library with no add_library call adds nothing.
    for (const QString &library : parseRules(rulesText).coreLibraries)
        sources += LibrarySources(cmakeText, library);
    return sources;
}
