#pragma once

#include <data/DataPacket.h>

// Deltas of NM_ADESI as the client dataset of the assignments form sends them, for the tests of
// the connection against a real server.

// The nine fields, with the key flags on COD_EMPR, TIP_JEDE and COD_JEDE; no rows.
data::Delta adesiDelta();

// A new assignment of designation `jede` of company 1 to node 3 of tree 1 'BI'.
data::Delta adesiInsert(int jede, qint64 clientId);
