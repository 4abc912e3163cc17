#pragma once

#include <QString>

// Calculating assignments end to end through the server, each figure beside its floor measured in
// the same run (bench/floors): the three calls of one record against three minimal gRPC round
// trips; the first record of a tree against the statements run in-process plus three bare round
// trips (on PostgreSQL the statements' round trips to the database are in the SQL floor); a grid's
// first screen against the statements of its first record in-process plus a minimal gRPC round
// trip per call it makes.
struct CalcFigures
{
    int nodes = 0;
    bool postgres = false;
    double unchangedUs = 0; // a record of a tree that did not change (median)
    double echo3Us = 0;     // three minimal gRPC round trips
    double coldUs = 0;      // the first record of a tree the client and server have not seen
    double sqlUs = 0;       // the three statements in-process (PostgreSQL: on the reader login)
    double tcp3Us = 0;      // three bare loopback round trips
    double gridMs = 0;      // open the company and show 25 rows, first screen of a changed tree
    int gridCalls = 0;      // server calls of that screen
    double gridFloorMs = 0; // in-process statements of the open and one record, plus an echo
                            // round trip per call
    // The calls of the screen go out fewer than one a read: the round trips it makes, and the
    // same statements plus an echo round trip for each.
    int gridTrips = 0;
    double gridTripsFloorMs = 0;
    double gridRowsMs = 0; // of gridMs, the rows after the first: what the screen adds to the open
};

CalcFigures measureCalc(int nodes, bool postgres);
// Prints every assignment of the demo database with its display fields.
void printDemo();
