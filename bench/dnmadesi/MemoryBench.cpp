#include "MemoryBench.h"

#include "ProtoCodec.h"
#include "TreeData.h"
#include "db/Database.h"
#include "providers/DtsPNmAdesi.h"

#include <DNmAdesi/TDtmNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>

#include <BenchServer.h>
#include <malloc.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

constexpr int kNodes = 2000;

// Resident and peak resident set of this process, in KiB.
long statusKiB(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Starts a new peak measurement (Linux: writing 5 to clear_refs resets VmHWM to VmRSS).
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The bytes the program holds from malloc, whether or not freed memory went back to the system.
double heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

double mib(double bytes)
{
    return bytes / 1048576.0;
}

// The bytes of a field's value with nothing around it: its width, a text's or blob's own bytes.
double cellBytes(const dazarova::v1::DataPacket &p)
{
    namespace pb = dazarova::v1;
    double bytes = 0;
    for (int c = 0; c < p.columns_size(); ++c) {
        const pb::ColumnData &col = p.columns(c);
        auto null = [&](int r) { return col.nulls_size() > 0 && col.nulls(r); };
        for (int r = 0; r < p.row_count(); ++r) {
            if (null(r))
                continue;
            switch (p.fields(c).type()) {
            case pb::FIELD_TYPE_SMALLINT:
                bytes += 2;
                break;
            case pb::FIELD_TYPE_INTEGER:
                bytes += 4;
                break;
            case pb::FIELD_TYPE_BOOLEAN:
                bytes += 1;
                break;
            case pb::FIELD_TYPE_BLOB:
                bytes += double(col.blobs(r).size());
                break;
            case pb::FIELD_TYPE_STRING:
            case pb::FIELD_TYPE_UNKNOWN:
                // packed end to end, or a string a row
                bytes +=
                    double(col.text_sizes_size() > 0 ? col.text_sizes(r) : col.texts(r).size());
                break;
            default:
                bytes += 8;
            }
        }
    }
    return bytes;
}

} // namespace

MemoryFigures measureAssignmentMemory(int rows)
{
    MemoryFigures f;
    f.rows = rows;
    ServerFixture fx;
    ServerFixture::Options o = bench::benchOptions();
    o.sql = benchAssignmentsSql(kNodes, rows);
    SDCOMConnection con;
    bench::startAndLogIn(fx, o, con);

    TDtmNmAdesi dm;
    dm.enlazarConexion(&con);
    // The calculated fields would ask a server; this measures the rows alone.
    dm.QryNmAdesi->onCalcFields = nullptr;
    // A company without rows first: what one open allocates once (the client's and gRPC's own
    // structures) is not part of the rows' figure.
    dm.QryNmAdesi->openForCompany(QStringLiteral("COD_EMPR"), 2);
    malloc_trim(0);

    const double heapBefore = heapBytes();
    const long rssBefore = statusKiB("VmRSS");
    resetPeak();
    dm.QryNmAdesi->openForCompany(QStringLiteral("COD_EMPR"), 1);
    f.peakOpenMiB = double(statusKiB("VmHWM") - rssBefore) / 1024.0;
    malloc_trim(0);
    // Dataset and connection together: the connection keeps the answer it was given, sharing the
    // dataset's columns.
    f.keptMiB = mib(heapBytes() - heapBefore);
    if (dm.QryNmAdesi->recordCount() != rows)
        f.rows = -1;

    // The packet as the server writes it, on the same database in this process.
    auto db = srv::openDatabase("sqlite:" + fx.sqlitePath());
    srv::Settings settings;
    srv::RequestContext ctx(*db, srv::Session {"BENCH", "A", std::vector<int> {1}},
                            std::chrono::steady_clock::now() + std::chrono::seconds(60), settings);
    dazarova::v1::DataPacket packet;
    srv::DtsPNmAdesi().writeRecords(ctx, "SELECT * FROM NM_ADESI WHERE COD_EMPR = 1", {}, &packet,
                                    true);
    f.packetMiB = mib(double(packet.ByteSizeLong()));
    f.floorMiB = mib(cellBytes(packet));
    return f;
}
