#pragma once

#include <QHash>
#include <QVariantList>

namespace data {

// The calculated values of the rows read, by physical row, so that a grid painting a row again
// does not run the calculation again. Bounded: a grid scrolling through a large dataset would
// otherwise keep the values of every row it ever showed.
class CalcValueCache
{
public:
    static constexpr int kLimit = 4096;

    const QVariantList *find(int row) const;
    void insert(int row, const QVariantList &values);
    void remove(int row) { m_values.remove(row); }
    void clear() { m_values.clear(); }

private:
    QHash<int, QVariantList> m_values;
};

} // namespace data
