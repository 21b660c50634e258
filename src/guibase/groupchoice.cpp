#include "groupchoice.h"

#include "support/textcodec.h"
#include "support/textroutines.h"

void GroupChoice::setNames(const QStringList &names)
{
    m_names = names;
    m_checked.clear();
}

bool GroupChoice::fits(const QString &name) const
{
    const qsizetype textBytes = EncodeGb18030(text()).size();
    return textBytes + EncodeGb18030(name).size() + 1 < MaxTextBytes + 1;
}

bool GroupChoice::allFit() const
{
    GroupChoice all;
    all.setNames(m_names);
    for (const QString &name : m_names) {
        if (!all.isChecked(name) && !all.check(name))
            return false;
    }
    return true;
}

bool GroupChoice::check(const QString &name)
{
    if (!m_names.contains(name) || m_checked.contains(name) || !fits(name))
        return false;
    m_checked.append(name);
    return true;
}

bool GroupChoice::uncheck(const QString &name)
{
    return m_checked.removeOne(name);
}

bool GroupChoice::checkAll()
{
    if (!allFit())
        return false;
    const QStringList before = m_checked;
    m_checked.clear();
    for (const QString &name : std::as_const(m_names))
        check(name);
    return m_checked != before;
}

bool GroupChoice::uncheckAll()
{
    const bool changed = !m_checked.isEmpty();
    m_checked.clear();
    return changed;
}

void GroupChoice::restore(const QString &storedText)
{
    m_checked.clear();
    if (storedText.isEmpty())
        return;
    for (const QString &piece : SplitText(storedText, QStringLiteral(","))) {
        for (const QString &name : std::as_const(m_names)) {
            if (name.compare(piece, Qt::CaseInsensitive) == 0) {
                check(name);
                break;
            }
        }
    }
}
