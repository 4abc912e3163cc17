#pragma once

#include <QString>

// Calculating assignments end to end through the server, against the floor of the same work
// done without our layers: the three statements in-process with the SQLite C API plus three bare
// loopback round trips; and three calls of a minimal gRPC echo.
struct CalcFigures
{
    int nodes = 0;
    int records = 0;
    double endToEndMs = 0;   // per record, median of the runs
    double serverCallMs = 0; // of which inside the connection's calls (mean)
    double floorSqlMs = 0;   // the three statements in-process
    double floorRttMs = 0;   // three loopback round trips
    double floorGrpcMs = 0;  // three minimal gRPC echo calls
    double ratio() const { return endToEndMs / (floorSqlMs + floorRttMs); }
};

struct GridFigures
{
    int assignments = 0;
    int shownRows = 0;
    double openAndShowMs = 0;
    int assignmentCalls = 0; // GetRecords on DtsPNmAdesi
    int temporalCalls = 0;   // GetRecords on DtsPTemporal
    int otherCalls = 0;
};

CalcFigures measureCalc(int nodes, int records);
GridFigures measureGrid(int assignments, int shownRows);
// Prints every assignment of the demo database with its display fields.
void printDemo();
