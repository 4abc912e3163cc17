#pragma once

#include "dazarova.pb.h"

// Every cell of a columnar answer holds what the same answer as rows holds: the fields, the row
// count, the marks of Null and each value, column by column. A failure names the column and row.
void expectSameCells(const dazarova::v1::DataPacket &columns, const dazarova::v1::DataPacket &rows);
