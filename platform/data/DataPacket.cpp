/*
 * Reads a packet by row in either form, building the row from the columns when there are any.
 */
#include "DataPacket.h"

#include "ColumnStore.h"

namespace data {

int DataPacket::rowCount() const
{
    return columns ? columns->rowCount() : int(rows.size());
}

Row DataPacket::row(int index) const
{
    if (!columns)
        return rows.value(index);
    Row values;
    // Gives an empty row, as the list form does.
    if (index < 0 || index >= columns->rowCount())
        return values;
    values.reserve(columns->columnCount());
    for (int c = 0; c < columns->columnCount(); ++c)
        values.append(columns->value(index, c));
    return values;
}

} // namespace data
