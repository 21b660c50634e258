#include "groupchoice.h"

#include "support/textcodec.h"
#include "support/textroutines.h"

#include <algorithm>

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
    // The stored text joins the names with commas, and a store from elsewhere may hold a name
    // with a comma: the longest run of pieces that names a group wins, so such a group comes
    // back whole instead of as the groups its pieces happen to name.
    const QStringList pieces = SplitText(storedText, QStringLiteral(","));
    qsizetype first = 0;
    while (first < pieces.size()) {
        qsizetype taken = 1;
        for (qsizetype count = pieces.size() - first; count > 0; --count) {
            const QString candidate = pieces.mid(first, count).join(QLatin1Char(','));
            const auto found =
                std::find_if(m_names.cbegin(), m_names.cend(), [&](const QString &name) {
                    return name.compare(candidate, Qt::CaseInsensitive) == 0;
                });
            if (found != m_names.cend()) {
                check(*found);
                taken = count;
                break;
            }
        }
        first += taken;
    }
}
