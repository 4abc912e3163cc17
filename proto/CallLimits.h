#pragma once

// Bounds of one call that the client keeps to and the server enforces, taken by both from here.

namespace callLimits {

// The reads one GetRecordsBatch may carry: a screen of a grid, or a window of a report, with
// three reads a row less those the rows share.
inline constexpr int readsTogether = 128;

} // namespace callLimits
