#pragma once

#include <QString>
#include <QStringList>

// The checked names of the group selector, in the order they were checked. Its text, the
// names joined by ",", is what the filter and the stored option hold; it may not reach 256
// GBK bytes.
class GroupChoice
{
public:
    static constexpr int MaxTextBytes = 255;

    void setNames(const QStringList &names); // clears every check
    QStringList names() const { return m_names; }
    QStringList checked() const { return m_checked; }
    QString text() const { return m_checked.join(QLatin1Char(',')); }
    bool isChecked(const QString &name) const { return m_checked.contains(name); }

    // Checks `name` (appended at the end of the text). False, changing nothing, when the text
    // would grow past the byte limit, the name is unknown or it is checked already.
    bool check(const QString &name);
    bool uncheck(const QString &name);
    // Checks every name, the text then in list order; true when anything changed. When not
    // every name fits, nothing changes (see allFit()).
    bool checkAll();
    bool uncheckAll();
    // True when checking `name` would keep the text within the limit.
    bool fits(const QString &name) const;
    // True when every name, checked in list order, keeps the text within the limit.
    bool allFit() const;

    // Checks the stored names that exist (compared without regard to case), in stored order.
    void restore(const QString &storedText);

private:
    QStringList m_names;
    QStringList m_checked;
};
