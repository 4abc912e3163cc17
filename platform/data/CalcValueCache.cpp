/*
 * Keeps calculated values by physical row, and drops them by the display row stored with each when
 * the shown ranges change or another unshown row comes in.
 */
#include "CalcValueCache.h"

namespace data {

void CalcValueCache::setShown(const void *viewer, int first, int count)
{
    if (count > 0)
        m_shown.insert(viewer, {first, count});
    else
        m_shown.remove(viewer);
    // The sweep below drops a row kept though unshown as well, so m_unshown has nothing left to
    // name.
    m_unshown = -1;
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (isShown(it->displayRow))
            ++it;
        else
            it = m_values.erase(it);
    }
}

bool CalcValueCache::isShown(int displayRow) const
{
    for (const QPair<int, int> &w : m_shown)
        if (displayRow >= w.first && displayRow < w.first + w.second)
            return true;
    return false;
}

const QVariantList *CalcValueCache::find(int row) const
{
    const auto it = m_values.constFind(row);
    return it == m_values.constEnd() ? nullptr : &it->values;
}

void CalcValueCache::insert(int row, int displayRow, const QVariantList &values)
{
    if (!isShown(displayRow)) {
        // Unshown rows 7 then 8: inserting 8 erases 7, unless 7 was inserted again since at a
        // shown display row.
        if (m_unshown != row && m_unshown >= 0) {
            const auto it = m_values.constFind(m_unshown);
            if (it != m_values.constEnd() && !isShown(it->displayRow))
                m_values.erase(it);
        }
        m_unshown = row;
    }
    m_values.insert(row, Entry {displayRow, values});
}

} // namespace data
