// Figures of the data module: calculating an assignment end to end against its floors, a grid's
// first screen, and the memory of a large assignment dataset. With --demo it prints every demo
// assignment with its display fields instead; --calc N [--postgres] measures one tree size.
#include "CalcBench.h"
#include "MemoryBench.h"

#include <BenchServer.h>
#include <ServerFixture.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace {

void printHeader()
{
    std::printf("%-9s %7s | %10s %10s %6s | %10s %10s %10s %6s | %9s %6s %9s %6s\n", "backend",
                "nodes", "record us", "3 echo us", "ratio", "cold us", "sql us", "3 tcp us",
                "ratio", "grid ms", "calls", "floor ms", "ratio");
}

void printFigures(const CalcFigures &f)
{
    const double coldFloor = f.sqlUs + f.tcp3Us;
    std::printf(
        "%-9s %7d | %10.0f %10.0f %6.2f | %10.0f %10.0f %10.0f %6s | %9.1f %6d %9.1f %6.2f\n",
        f.postgres ? "postgres" : "sqlite", f.nodes, f.unchangedUs, f.echo3Us,
        f.unchangedUs / f.echo3Us, f.coldUs, f.sqlUs, f.tcp3Us,
        f.postgres ? "-" : qPrintable(QString::number(f.coldUs / coldFloor, 'f', 2)), f.gridMs,
        f.gridCalls, f.gridFloorMs, f.gridMs / f.gridFloorMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    bench::useBuildDefaults();
    try {
        if (argc > 1 && std::strcmp(argv[1], "--demo") == 0) {
            printDemo();
            return 0;
        }
        std::vector<int> sizes {100, 2000, 20000, 100000};
        std::vector<bool> backends {false};
        if (ServerFixture::postgresAvailable())
            backends.push_back(true);
        bool memory = true;
        if (argc > 2 && std::strcmp(argv[1], "--calc") == 0) {
            sizes = {std::atoi(argv[2])};
            backends = {argc > 3 && std::strcmp(argv[3], "--postgres") == 0};
            memory = false;
        }
        printHeader();
        for (bool postgres : backends)
            for (int nodes : sizes)
                printFigures(measureCalc(nodes, postgres));
        if (ServerFixture::postgresAvailable() == false)
            std::printf("(PostgreSQL not measured: ZUV_PG_DSN is not set)\n");
        if (memory) {
            const MemoryFigures m = measureAssignmentMemory(100000);
            std::printf("\n%d rows of NM_ADESI: packet %.1f MiB, peak while opening %.1f MiB, kept "
                        "%.1f MiB (%.0f bytes a row)\n",
                        m.rows, m.packetMiB, m.peakOpenMiB, m.retainedMiB,
                        m.retainedMiB * 1048576.0 / m.rows);
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_dnmadesi: %s\n", e.what());
        return 1;
    }
}
