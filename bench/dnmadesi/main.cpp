// Figures of the data module: calculating an assignment end to end against its floor, opening a
// company for a grid, and the memory of a large assignment dataset. With --demo it prints every
// demo assignment with its display fields instead.
#include "CalcBench.h"
#include "MemoryBench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

int main(int argc, char **argv)
{
    try {
        if (argc > 1 && std::strcmp(argv[1], "--demo") == 0) {
            printDemo();
            return 0;
        }
        if (argc > 2 && std::strcmp(argv[1], "--calc") == 0) {
            const CalcFigures f = measureCalc(std::atoi(argv[2]), 200);
            std::printf("tree of %d: %.3f ms a record, %.3f in calls, floor %.3f, 3 gRPC echo "
                        "%.3f\n",
                        f.nodes, f.endToEndMs, f.serverCallMs, f.floorSqlMs + f.floorRttMs,
                        f.floorGrpcMs);
            return 0;
        }
        std::printf("%-26s %9s %9s %9s %9s %9s %7s\n", "calculating one assignment", "e2e ms",
                    "in calls", "sql ms", "3 rtt ms", "3 grpc ms", "ratio");
        for (int nodes : {100, 2000}) {
            const CalcFigures f = measureCalc(nodes, 60);
            std::printf("tree of %-18d %9.3f %9.3f %9.3f %9.3f %9.3f %7.2f\n", f.nodes,
                        f.endToEndMs, f.serverCallMs, f.floorSqlMs, f.floorRttMs, f.floorGrpcMs,
                        f.ratio());
        }
        const GridFigures g = measureGrid(500, 25);
        std::printf("\nopen %d assignments, show %d rows: %.2f ms; calls: DtsPNmAdesi %d, "
                    "DtsPTemporal %d, other %d\n",
                    g.assignments, g.shownRows, g.openAndShowMs, g.assignmentCalls, g.temporalCalls,
                    g.otherCalls);
        const MemoryFigures m = measureAssignmentMemory(100000);
        std::printf("\n%d rows of NM_ADESI: packet %.1f MiB, peak while opening %.1f MiB, kept "
                    "%.1f MiB (%.0f bytes a row)\n",
                    m.rows, m.packetMiB, m.peakOpenMiB, m.retainedMiB,
                    m.retainedMiB * 1048576.0 / m.rows);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_dnmadesi: %s\n", e.what());
        return 1;
    }
}
