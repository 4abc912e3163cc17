#include "providers/DtsPNmHadesi.h"

#include "Errors.h"
#include "ProtoCodec.h"
#include "db/DateTimeNumber.h"
#include "providers/AssignmentHistory.h"

#include <cctype>
#include <set>

namespace srv {
namespace {

// The values go into the statement as literals made here from numbers, never from the client's
// text: the reads run as the reader login under the database's per-company rules, which takes no
// parameters.
std::string dateLiteral(const Param &p)
{
    double days = 0;
    if (p.value.is<DateTime>())
        days = p.value.as<DateTime>().days;
    else if (p.value.is<double>())
        days = p.value.as<double>();
    else
        throw RequestError(RequestError::Kind::InvalidArgument,
                           "El parámetro " + p.name + " debe ser una fecha");
    return "'" + datetime::toText(days) + "'";
}

std::string typeLiteral(const Param &p)
{
    const std::string t = p.value.toText();
    if (t.size() != 1 || !std::isalnum(static_cast<unsigned char>(t[0])))
        throw RequestError(RequestError::Kind::InvalidArgument,
                           "El parámetro TIP_JEDE debe ser una letra");
    return "'" + t + "'";
}

const std::set<std::string> kTables {"NM_HADESI", "NM_ADESI", "NM_JEDES", "GN_ANIVE", "GN_NIVEL"};

ResultSet read(RequestContext &ctx, const std::string &sql)
{
    return readForClient(ctx, sql, kTables);
}

std::string nodeName(const std::string &prefix)
{
    return "(SELECT n.NOM_NIVE FROM GN_ANIVE a, GN_NIVEL n WHERE a.COD_EMPR = n.COD_EMPR AND "
           "a.COD_ARBO = n.COD_ARBO AND a.IDE_ARBO = n.IDE_ARBO AND a.COD_NIVE = n.COD_NIVE AND "
           "a.NUM_NIVE = n.NUM_NIVE AND a.COD_EMPR = h."
        + prefix + "COD_EMPR AND a.COD_ARBO = h." + prefix + "COD_ARBO AND a.IDE_ARBO = h." + prefix
        + "IDE_ARBO AND a.RMT_ANIV = h." + prefix + "RMT_ANIV) AS " + prefix + "NOM_NIVE";
}

std::string historySelect()
{
    std::string cols;
    for (const ColumnDef &c : schema::nmHadesi().columns)
        cols += (cols.empty() ? "h." : ", h.") + std::string(c.name);
    return "SELECT " + cols
        + ", (SELECT j.NOM_JEDE FROM NM_JEDES j WHERE j.COD_EMPR = h.COD_EMPR AND j.TIP_JEDE = "
          "h.TIP_JEDE AND j.COD_JEDE = h.COD_JEDE) AS NOM_JEDE, "
        + nodeName("A_") + ", " + nodeName("N_") + " FROM NM_HADESI h WHERE ";
}

Row slice(const Row &r, size_t from, size_t width)
{
    if (r[from + 3].isNull()) // no company: that side has no record
        return {};
    return Row(r.begin() + std::ptrdiff_t(from), r.begin() + std::ptrdiff_t(from + width));
}

} // namespace

namespace {

// The company's assignments as they stood at asOf, in the columns of NM_ADESI.
Packet assignmentsAsOf(RequestContext &ctx, const std::string &empr, const Param &asOf)
{
    const TableDef &adesi = schema::nmAdesi();
    std::string cols;
    for (const ColumnDef &c : adesi.columns)
        cols += (cols.empty() ? "" : ", ") + std::string(c.name);
    ResultSet now = read(ctx, "SELECT " + cols + " FROM NM_ADESI WHERE COD_EMPR = " + empr);
    // The whole record before, and of the record after only its key: undoing a change puts
    // back the one and takes away the other.
    std::string sides;
    for (const ColumnDef &c : adesi.columns)
        sides += (sides.empty() ? "A_" : ", A_") + std::string(c.name);
    sides += ", N_COD_EMPR, N_TIP_JEDE, N_COD_JEDE";
    // A record that moved between companies is found by either side.
    ResultSet later =
        read(ctx,
             "SELECT " + sides + " FROM NM_HADESI WHERE (COD_EMPR = " + empr + " OR A_COD_EMPR = "
                 + empr + ") AND HOR_HIST > " + dateLiteral(asOf) + " ORDER BY NUM_HIST DESC");
    const size_t width = adesi.columns.size();
    std::vector<HistoryChange> changes;
    changes.reserve(later.rows.size());
    for (const Row &r : later.rows) {
        Row after;
        if (!r[width].isNull()) {
            after.resize(width);
            for (size_t k = 0; k < 3; ++k)
                after[3 + k] = r[width + k]; // COD_EMPR, TIP_JEDE, COD_JEDE
        }
        changes.push_back({slice(r, 0, width), std::move(after)});
    }
    ResultSet out;
    out.columns = std::move(now.columns);
    out.rows = assignmentsBefore(std::move(now.rows), changes, std::stoll(empr));
    return packetFrom(std::move(out), &adesi);
}

// The statement of the history the parameters ask for, of one record or of a span of dates.
std::string historyStatement(const std::vector<Param> &params, const std::string &empr)
{
    const Param *type = findParam(params, "TIP_JEDE");
    const Param *designation = findParam(params, "COD_JEDE");
    if (type && designation) {
        const std::string t = typeLiteral(*type),
                          j = std::to_string(designation->value.toInt("COD_JEDE"));
        // Under its key now or under the key it had before a change of key.
        return historySelect() + "(h.COD_EMPR = " + empr + " AND h.TIP_JEDE = " + t
            + " AND h.COD_JEDE = " + j + ") OR (h.A_COD_EMPR = " + empr + " AND h.A_TIP_JEDE = " + t
            + " AND h.A_COD_JEDE = " + j + ") ORDER BY h.NUM_HIST";
    }
    const Param *from = findParam(params, "DESDE");
    const Param *to = findParam(params, "HASTA");
    if (from && to)
        return historySelect() + "h.COD_EMPR = " + empr + " AND h.HOR_HIST >= " + dateLiteral(*from)
            + " AND h.HOR_HIST <= " + dateLiteral(*to) + " ORDER BY h.NUM_HIST";
    throw RequestError(RequestError::Kind::InvalidArgument,
                       "El proveedor DtsPNmHadesi necesita TIP_JEDE y COD_JEDE, DESDE y HASTA, "
                       "o A_LA_FECHA");
}

std::string companyOf(RequestContext &ctx, const std::vector<Param> &params, const char *provider)
{
    const std::int64_t code = requireParam(params, "COD_EMPR", provider).value.toInt("COD_EMPR");
    return std::to_string(ctx.companyOrNone(code));
}

} // namespace

Packet DtsPNmHadesi::getRecords(RequestContext &ctx, const std::string &,
                                const std::vector<Param> &params)
{
    const std::string empr = companyOf(ctx, params, name());
    if (const Param *asOf = findParam(params, "A_LA_FECHA"))
        return assignmentsAsOf(ctx, empr, *asOf);
    return packetFrom(read(ctx, historyStatement(params, empr)), &schema::nmHadesi());
}

void DtsPNmHadesi::writeRecords(RequestContext &ctx, const std::string &commandText,
                                const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                                bool columnar)
{
    // The assignments at a date are worked out from rows; the history goes as it is read.
    if (findParam(params, "A_LA_FECHA")) {
        Provider::writeRecords(ctx, commandText, params, out, columnar);
        return;
    }
    writeStraight(ctx, commandText, params, out, columnar, &schema::nmHadesi(),
                  [&](codec::ColumnWriter &writer) {
                      const std::string empr = companyOf(ctx, params, name());
                      readForClient(ctx, historyStatement(params, empr), kTables, writer);
                  });
}

} // namespace srv
