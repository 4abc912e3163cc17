/*
 * Holds variables and category headings in one list, so an entry's position alone decides its
 * category. indexOf refuses heading names; add updates an existing variable in place, keeping its
 * category, while setValue ignores unknown names.
 */
#include "ReportVariables.h"

#include <QStringList>

namespace report {

void ReportVariables::addCategory(const QString &name)
{
    m_entries.append({isCategoryName(name) ? name : QLatin1Char(' ') + name, {}});
}

void ReportVariables::add(const QString &name, const QVariant &value)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_entries[i].value = value;
    else
        m_entries.append({name, value});
}

int ReportVariables::indexOf(const QString &name) const
{
    if (isCategoryName(name))
        return -1;
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name == name)
            return i;
    return -1;
}

bool ReportVariables::contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

QVariant ReportVariables::value(const QString &name) const
{
    const int i = indexOf(name);
    // An unknown name and a variable without a value both give an invalid QVariant; contains tells
    // them apart.
    return i >= 0 ? m_entries[i].value : QVariant();
}

void ReportVariables::setValue(const QString &name, const QVariant &value)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_entries[i].value = value;
}

QString ReportVariables::categoryOf(const QString &name) const
{
    QString category;
    for (const auto &e : m_entries) {
        // With ' Client', 'code', ' Totals', 'sum', asking for 'sum' passes both headings and
        // returns ' Totals', the last one seen.
        if (isCategoryName(e.name))
            category = e.name;
        else if (e.name == name)
            return category;
    }
    return {};
}

QStringList ReportVariables::variableNames() const
{
    QStringList names;
    for (const auto &e : m_entries)
        if (!isCategoryName(e.name))
            names.append(e.name);
    return names;
}

} // namespace report
