#pragma once

#include <QHash>
#include <QPair>
#include <QVariantList>

namespace data {

// The calculated values of the records in the buffers: the rows the grids show. A row keeps its
// values while some grid shows it; once no grid does, they are dropped, and the row read again is
// calculated again, so it shows what the server holds then. A row read while no grid shows it
// (an export walking the rows column by column) is kept only until another row is read.
// Rows are physical rows; grids name display rows, which each value remembers.
class CalcValueCache
{
public:
    // The display rows a viewer shows; count 0: none. Drops the values of rows no longer shown.
    void setShown(const void *viewer, int first, int count);
    bool isShown(int displayRow) const;

    const QVariantList *find(int row) const;
    void insert(int row, int displayRow, const QVariantList &values);
    void remove(int row) { m_values.remove(row); }
    // Every value goes; what the viewers show stays.
    void clear() { m_values.clear(); }

private:
    struct Entry
    {
        int displayRow = -1;
        QVariantList values;
    };
    QHash<int, Entry> m_values;
    QHash<const void *, QPair<int, int>> m_shown; // first, count
    int m_unshown = -1;                           // the row kept though no grid shows it
};

} // namespace data
