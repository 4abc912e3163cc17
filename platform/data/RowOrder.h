#pragma once

#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace data {

// The physical rows of a store in the order a dataset shows them. Right after a load that is
// every row in the store's own order, kept as a count: an answer of a hundred thousand rows opens
// without a vector of them. The first insert or deletion writes the rows out.
class RowOrder
{
public:
    // Every row of a store of count rows, in its order.
    void storeOrder(int count)
    {
        m_rows.clear();
        m_count = count;
        m_inStoreOrder = true;
    }
    void clear()
    {
        m_rows.clear();
        m_count = 0;
        m_inStoreOrder = false;
    }
    void assign(std::vector<int> rows)
    {
        m_rows = std::move(rows);
        m_inStoreOrder = false;
    }
    bool inStoreOrder() const { return m_inStoreOrder; }

    std::size_t size() const { return m_inStoreOrder ? std::size_t(m_count) : m_rows.size(); }
    bool empty() const { return size() == 0; }
    int operator[](std::size_t at) const { return m_inStoreOrder ? int(at) : m_rows[at]; }

    void insert(int at, int row)
    {
        writeOut();
        m_rows.insert(m_rows.begin() + at, row);
    }
    void erase(int at)
    {
        writeOut();
        m_rows.erase(m_rows.begin() + at);
    }

private:
    void writeOut()
    {
        if (!m_inStoreOrder)
            return;
        m_rows.resize(std::size_t(m_count));
        std::iota(m_rows.begin(), m_rows.end(), 0);
        m_inStoreOrder = false;
    }

    std::vector<int> m_rows;
    int m_count = 0;
    bool m_inStoreOrder = false;
};

} // namespace data
