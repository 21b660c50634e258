/*
 * Finds C++ code that starts an event loop inside the running one. CodeOnly first blanks comments
 * and the contents of literals while keeping every position and line break, so CheckEventLoops can
 * match plain regular expressions line by line and still report true line numbers. For each exec(
 * it finds, receiverBefore names the object the call is made on. queryNames collects the names
 * declared as QSqlQuery in the file and in the header of the same base name, and calls on those
 * names are let through.
 */
#include "eventloopcheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

// Gives an empty string when the file cannot be opened, so a source without a header of the same
// name just adds no query names.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The names the text declares as SQL queries: their exec() runs a statement, no event loop.
QSet<QString> queryNames(const QString &code)
{
    // Matches the type, an optional & or *, and the name after it. "QSqlQuery query(db)",
    // "QSqlQuery &query" and "QSqlQuery m_insert;" give query, query and m_insert. Scope is
    // ignored, so a name counts for the whole file. The capture needs at least one identifier
    // character, so the empty name of a bare exec( is never in the set.
    static const QRegularExpression declaration(
        QStringLiteral(R"(\bQSqlQuery\b\s*[&*]?\s*([A-Za-z_]\w*))"));
    QSet<QString> names;
    for (auto it = declaration.globalMatch(code); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// The object an exec( at `at` is called on, and where the call begins: "x" for x.exec( and
// x->exec(, "Class::" for Class::exec(, "" for a bare exec( and for a call on anything more
// than a name.
struct Receiver
{
    QString name;
    qsizetype start = 0;
};

Receiver receiverBefore(const QString &line, qsizetype at)
{
    // Walks left from the start of "exec" over blanks to the operator. Example: in "dialog->exec("
    // with at 8, end stays 8, the "->" moves it to 6, the name runs from 0, and the result is
    // {"dialog", 0}.
    qsizetype end = at;
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    bool qualified = false;
    if (end >= 1 && line.at(end - 1) == QLatin1Char('.')) {
        end -= 1;
    } else if (end >= 2 && line.mid(end - 2, 2) == QLatin1String("->")) {
        end -= 2;
    } else if (end >= 2 && line.mid(end - 2, 2) == QLatin1String("::")) {
        end -= 2;
        qualified = true;
    } else {
        // No operator before exec: the call has no name, and the reported text begins at exec
        // itself.
        return {{}, at};
    }
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    qsizetype start = end;
    while (start > 0 && (line.at(start - 1).isLetterOrNumber() || line.at(start - 1) == u'_'))
        --start;
    // An operator with no identifier before it, as in get().exec( where a ')' precedes the dot, is
    // treated like a bare call.
    if (start == end)
        return {{}, at};
    const QString name = line.mid(start, end - start);
    // A qualified call keeps its "::", so Class::exec( never equals a query name, which holds no
    // colons; the report itself is cut from the line starting at start.
    return {qualified ? name + QStringLiteral("::") : name, start};
}

} // namespace

QString CodeOnly(const QString &text)
{
    enum class State
    {
        Code,
        LineComment,
        BlockComment,
        String,
        Character,
        RawString,
    };
    // Reads every character from text and writes spaces into the copy, so decisions never see
    // blanked output and each index in the result is the same index in the input. Comment markers
    // are blanked, but the quotes of literals stay.
    QString code = text;
    State state = State::Code;
    QString rawEnd; // )delimiter" of a raw string
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        const auto blank = [&code, &text](qsizetype at) {
            if (text.at(at) != QLatin1Char('\n'))
                code[at] = QLatin1Char(' ');
        };
        switch (state) {
        case State::Code:
            // The second slash is blanked on the next pass, in the LineComment state.
            if (c == u'/' && next == u'/') {
                state = State::LineComment;
                blank(i);
            } else if (c == u'/' && next == u'*') {
                state = State::BlockComment;
                blank(i);
                blank(++i);
            } else if (c == u'"' && i > 0 && text.at(i - 1) == u'R') {
                const qsizetype open = text.indexOf(u'(', i);
                // Without a '(', the rest of the text is returned unblanked.
                if (open < 0)
                    return code;
                rawEnd = QLatin1Char(')') + text.mid(i + 1, open - i - 1) + QLatin1Char('"');
                state = State::RawString;
                i = open;
            } else if (c == u'"') {
                state = State::String;
            } else if (c == u'\'' && !(i > 0 && text.at(i - 1).isLetterOrNumber())) {
                // Not a digit separator (1'000).
                state = State::Character;
            }
            break;
        case State::LineComment:
            if (c == u'\n')
                state = State::Code;
            else
                blank(i);
            break;
        case State::BlockComment:
            if (c == u'*' && next == u'/') {
                blank(i);
                blank(++i);
                state = State::Code;
            } else {
                blank(i);
            }
            break;
        case State::String:
        case State::Character:
            // An escape blanks the backslash and the character after it, so an escaped quote does
            // not close the literal. The string "a\"b" is left with four spaces between its
            // quotes.
            if (c == u'\\') {
                blank(i);
                if (i + 1 < text.size())
                    blank(++i);
            } else if ((state == State::String && c == u'"') ||
                       (state == State::Character && c == u'\'')) {
                state = State::Code;
            } else {
                blank(i);
            }
            break;
        case State::RawString:
            // On a full match of the terminator, i jumps to its last character, so the loop's ++i
            // resumes after it; the terminator stays unblanked.
            if (text.mid(i, rawEnd.size()) == rawEnd) {
                i += rawEnd.size() - 1;
                state = State::Code;
            } else {
                blank(i);
            }
            break;
        }
    }
    return code;
}

QStringList CheckEventLoops(const QString &sourceRoot, const QStringList &allowedFiles)
{
    static const QRegularExpression loops(QStringLiteral(R"(\b(QEventLoop|processEvents)\b)"));
    static const QRegularExpression exec(QStringLiteral(R"(\bexec\s*\()"));
    // get\w+ covers every getter such as getOpenFileName or getText. The name must be followed by
    // '(', so a mere mention of the function is not reported.
    static const QRegularExpression dialogFunctions(QStringLiteral(
        R"(\b(QMessageBox|QInputDialog|QFileDialog|QColorDialog|QFontDialog)\s*::\s*)"
        R"((information|warning|critical|question|about|aboutQt|get\w+)\s*\()"));
    // Needed because an angle-bracket name such as <QEventLoop> is neither literal nor comment, so
    // it survives CodeOnly.
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\b)"));

    const QDir root(sourceRoot);
    QStringList files;
    QDirIterator it(sourceRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    // Sorting the relative paths gives the report in file-name order, whatever order the directory
    // walk yields.
    files.sort();

    QStringList found;
    for (const QString &file : files) {
        const QString code = CodeOnly(readText(root.filePath(file)));
        // A member declared in the class's header is a query in its source too.
        const QFileInfo info(file);
        // Same folder, same base name, .h: store/a.cpp pairs with store/a.h. For a header, the
        // pair is the file itself, and the set union absorbs the repeat.
        const QString header =
            info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".h");
        const QSet<QString> queries =
            queryNames(code) + queryNames(CodeOnly(readText(root.filePath(header))));
        // Looked up by exact relative path; the QEventLoop and processEvents check below never
        // consults it.
        const bool allowed = allowedFiles.contains(file);
        const QStringList lines = code.split(QLatin1Char('\n'));
        for (qsizetype number = 0; number < lines.size(); ++number) {
            const QString &line = lines.at(number);
            if (include.match(line).hasMatch())
                continue; // the use is found where it is made
            // number is zero-based from split, so one is added.
            const QString where = QStringLiteral("%1:%2: ").arg(file).arg(number + 1);
            for (auto match = loops.globalMatch(line); match.hasNext();)
                found.append(where + match.next().captured(1) +
                             QStringLiteral(" runs a nested "
                                            "event loop"));
            for (auto match = exec.globalMatch(line); match.hasNext();) {
                const auto call = match.next();
                const Receiver receiver = receiverBefore(line, call.capturedStart());
                if (allowed || queries.contains(receiver.name))
                    continue;
                // Quotes the line from the receiver's start to the '(' with spaces dropped, then
                // closes the parentheses. "menu.exec(event->globalPos());" gives "menu.exec() runs
                // a nested event loop".
                found.append(where +
                             line.mid(receiver.start, call.capturedEnd() - receiver.start)
                                 .remove(QLatin1Char(' ')) +
                             QStringLiteral(") runs a nested event loop"));
            }
            for (auto match = dialogFunctions.globalMatch(line); match.hasNext();) {
                const auto call = match.next();
                if (!allowed)
                    found.append(where + call.captured(1) + QStringLiteral("::") +
                                 call.captured(2) + QStringLiteral(" runs a nested event loop"));
            }
        }
    }
    return found;
}
