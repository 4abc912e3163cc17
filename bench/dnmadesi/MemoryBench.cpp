#include "MemoryBench.h"

#include <DNmAdesi/TDtmNmAdesi.h>

#include <data/RemoteServer.h>

#include <QDateTime>
#include <QFile>

#include <malloc.h>

#include <fstream>
#include <string>

namespace {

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

data::DataPacket assignments(int rows)
{
    static const char *users[] = {"JPEREZ", "MGOMEZ", "ADMIN", "LRUIZ", "PSOTO"};
    data::DataPacket p;
    auto def = [](const char *name, data::FieldType t, int size) {
        data::FieldDef d;
        d.name = QLatin1String(name);
        d.type = t;
        d.size = size;
        return d;
    };
    using data::FieldType;
    p.fields = {def("ACT_USUA", FieldType::String, 8),   def("ACT_HORA", FieldType::DateTime, 0),
                def("ACT_ESTA", FieldType::String, 1),   def("COD_EMPR", FieldType::SmallInt, 0),
                def("TIP_JEDE", FieldType::String, 1),   def("COD_JEDE", FieldType::SmallInt, 0),
                def("COD_ARBO", FieldType::SmallInt, 0), def("IDE_ARBO", FieldType::String, 2),
                def("RMT_ANIV", FieldType::Integer, 0)};
    p.rows.reserve(rows);
    const QDateTime start(QDate(2024, 1, 2), QTime(8, 0));
    for (int i = 0; i < rows; ++i) {
        // The way a decoded packet holds them: every text its own copy.
        p.rows.append(data::Row {QString::fromLatin1(users[i % 5]), start.addSecs(i * 61),
                                 QString::fromLatin1(i % 3 ? "M" : "A"), 1 + i / 30000,
                                 QStringLiteral("D"), 1 + i % 30000, 1 + i % 4,
                                 QStringLiteral("BI"), 1 + i % 2000});
    }
    return p;
}

// Hands the packet over once, as a connection hands over the packet it decoded.
class OnePacket : public data::RemoteServer
{
public:
    data::DataPacket packet;
    data::DataPacket getRecords(const QString &, const QString &,
                                const QList<data::Param> &) override
    {
        return std::move(packet);
    }
    data::ApplyResult applyUpdates(const QString &, const data::Delta &, int) override
    {
        return {};
    }
    QVariant invoke(const QString &, QVariantList &) override { return {}; }
};

double mib(long kib)
{
    return double(kib) / 1024.0;
}

} // namespace

MemoryFigures measureAssignmentMemory(int rows)
{
    MemoryFigures f;
    f.rows = rows;
    TDtmNmAdesi dm;
    OnePacket server;
    dm.enlazarConexion(&server);
    // The calculated fields would ask a server; this measures the rows alone.
    dm.QryNmAdesi->onCalcFields = nullptr;

    const long base = statusKiB("VmRSS");
    server.packet = assignments(rows);
    const long withPacket = statusKiB("VmRSS");
    f.packetMiB = mib(withPacket - base);

    resetPeak();
    dm.QryNmAdesi->open();
    const long peak = statusKiB("VmHWM");
    f.peakOpenMiB = mib(peak - base);
    server.packet = data::DataPacket();
    // Give the freed packet back to the system so that the resident size shows what stays.
    malloc_trim(0);
    f.retainedMiB = mib(statusKiB("VmRSS") - base);
    if (dm.QryNmAdesi->recordCount() != rows)
        f.rows = -1;
    return f;
}
