#include "CalcValueCache.h"

namespace data {

const QVariantList *CalcValueCache::find(int row) const
{
    const auto it = m_values.constFind(row);
    return it == m_values.constEnd() ? nullptr : &it.value();
}

void CalcValueCache::insert(int row, const QVariantList &values)
{
    if (m_values.size() >= kLimit && !m_values.contains(row))
        m_values.clear();
    m_values.insert(row, values);
}

} // namespace data
