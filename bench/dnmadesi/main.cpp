// Figures of the data module: calculating an assignment end to end against its floors, a grid's
// first screen, the open of a company's assignments and the memory of a large assignment dataset.
// With --demo it prints every demo assignment with its display fields instead; --calc N
// [--postgres] measures one tree size, --open N [--postgres] one open, --memory N the memory alone
// (in this process, which should be fresh: the full run starts a process of its own for it).
#include "CalcBench.h"
#include "MemoryBench.h"
#include "OpenBench.h"

#include <BenchServer.h>
#include <ServerFixture.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

void printHeader()
{
    std::printf("%-9s %7s | %10s %10s %6s | %10s %10s %10s %6s | %9s %6s %9s %6s | %6s %9s "
                "%6s %8s\n",
                "backend", "nodes", "record us", "3 echo us", "ratio", "cold us", "sql us",
                "3 tcp us", "ratio", "grid ms", "calls", "floor ms", "ratio", "trips", "floor ms",
                "ratio", "rows ms");
}

void printFigures(const CalcFigures &f)
{
    const double coldFloor = f.sqlUs + f.tcp3Us;
    std::printf(
        "%-9s %7d | %10.0f %10.0f %6.2f | %10.0f %10.0f %10.0f %6.2f | %9.1f %6d %9.1f %6.2f | "
        "%6d %9.1f %6.2f %8.1f\n",
        f.postgres ? "postgres" : "sqlite", f.nodes, f.unchangedUs, f.echo3Us,
        f.unchangedUs / f.echo3Us, f.coldUs, f.sqlUs, f.tcp3Us, f.coldUs / coldFloor, f.gridMs,
        f.gridCalls, f.gridFloorMs, f.gridMs / f.gridFloorMs, f.gridTrips, f.gridTripsFloorMs,
        f.gridMs / f.gridTripsFloorMs, f.gridRowsMs);
    std::fflush(stdout);
}

void printOpenHeader()
{
    std::printf("\n%-9s %7s | %9s %9s %9s %6s | %9s %9s %8s\n", "backend", "rows", "open ms",
                "sql ms", "echo ms", "ratio", "server ms", "rows-1st", "MiB");
}

void printOpen(const OpenFigures &f)
{
    const auto ms = [&](double v) {
        return f.postgres ? QStringLiteral("-") : QString::number(v, 'f', 1);
    };
    std::printf("%-9s %7d | %9.1f %9.1f %9.2f %6.2f | %9s %9s %8s\n",
                f.postgres ? "postgres" : "sqlite", f.rows, f.openMs, f.sqlMs, f.echoMs,
                f.openMs / (f.sqlMs + f.echoMs), qPrintable(ms(f.serverMs)),
                qPrintable(ms(f.rowsFirstMs)),
                f.postgres ? "-" : qPrintable(QString::number(f.packetMiB, 'f', 2)));
    std::fflush(stdout);
}

void printMemory(const MemoryFigures &m)
{
    std::printf("%d rows of NM_ADESI: packet %.1f MiB, cells %.1f MiB (floor); the client keeps "
                "%.1f MiB (%.0f bytes a row, %.2fx the floor), peak while opening %.1f MiB\n",
                m.rows, m.packetMiB, m.floorMiB, m.keptMiB, m.keptMiB * 1048576.0 / m.rows,
                m.keptMiB / m.floorMiB, m.peakOpenMiB);
    std::fflush(stdout);
}

// The memory figures in a process of their own.
int memoryInFreshProcess(int rows)
{
    std::fflush(stdout);
    const std::string command =
        "/proc/" + std::to_string(getpid()) + "/exe --memory " + std::to_string(rows);
    return std::system(command.c_str());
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
        if (argc > 2 && std::strcmp(argv[1], "--memory") == 0) {
            printMemory(measureAssignmentMemory(std::atoi(argv[2])));
            return 0;
        }
        if (argc > 2 && std::strcmp(argv[1], "--open") == 0) {
            printOpenHeader();
            printOpen(measureOpen(std::atoi(argv[2]),
                                  argc > 3 && std::strcmp(argv[3], "--postgres") == 0));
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
            printOpenHeader();
            for (bool postgres : backends)
                for (int rows : {200, 10000, 100000})
                    printOpen(measureOpen(rows, postgres));
            std::printf("\n");
            return memoryInFreshProcess(100000) == 0 ? 0 : 1;
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_dnmadesi: %s\n", e.what());
        return 1;
    }
}
