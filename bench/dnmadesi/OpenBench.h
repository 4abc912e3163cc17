#pragma once

// The grid's open of a company's assignments (SELECT * FROM NM_ADESI WHERE COD_EMPR = 1 through
// DtsPNmAdesi) by a new client after another one wrote to NM_ADESI, against the same statement
// in-process and one gRPC round trip.
struct OpenFigures
{
    int rows = 0;
    bool postgres = false;
    double openMs = 0; // median of the cold runs
    double sqlMs = 0;  // the statement in-process, every value read (SQLite only)
    double echoMs = 0; // one minimal gRPC round trip
};

OpenFigures measureOpen(int rows, bool postgres);
