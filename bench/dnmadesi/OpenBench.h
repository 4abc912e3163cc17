#pragma once

// The grid's open of a company's assignments (SELECT * FROM NM_ADESI WHERE COD_EMPR = 1 through
// DtsPNmAdesi) by a new client after another one wrote to NM_ADESI, against the same statement
// in-process and one gRPC round trip.
struct OpenFigures
{
    int rows = 0;
    bool postgres = false;
    double openMs = 0; // median of the cold runs
    double sqlMs = 0;  // the statement in-process, every value read
    double echoMs = 0; // one minimal gRPC round trip
    // The server's part in-process (SQLite only): DtsPNmAdesi writing the wire packet and its
    // bytes, straight from the statement or from rows read first (the general path).
    double serverMs = 0;
    double rowsFirstMs = 0;
    double packetMiB = 0;
};

OpenFigures measureOpen(int rows, bool postgres);
