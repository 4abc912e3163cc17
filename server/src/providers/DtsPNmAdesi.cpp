#include "providers/DtsPNmAdesi.h"

#include "Errors.h"
#include "db/StatementGuard.h"
#include "db/UpdateStatementBuilder.h"
#include "providers/AssignmentHistory.h"

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>
#include <strings.h>

namespace srv {
namespace {

const char *kStale = "El registro no se encontró o fue modificado por otro usuario";

std::string trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

std::string messageFor(const DbError &e)
{
    switch (e.code()) {
    case DbError::Code::UniqueViolation:
        return "Ya existe una asignación con la misma empresa, tipo y designación";
    case DbError::Code::NotNullViolation:
        return "Falta un valor obligatorio de la asignación";
    default:
        return std::string("La base de datos rechazó el cambio: ") + e.what();
    }
}

} // namespace

Packet DtsPNmAdesi::getRecords(RequestContext &ctx, const std::string &commandText,
                               const std::vector<Param> &)
{
    const std::string text = trimmed(commandText).empty() ? "SELECT * FROM NM_ADESI" : commandText;
    const std::string sql = checkReadOnlySelect(text, {"NM_ADESI"});
    ReadOnlyLimits limits;
    limits.tables = {"NM_ADESI"};
    limits.deadline = ctx.statementDeadline();
    limits.maxRows = ctx.settings().maxRows;
    limits.companies = ctx.companies();
    ResultSet rs;
    try {
        rs = ctx.db().queryReadOnly(sql, limits);
    } catch (const DbError &e) {
        rethrowForClient(e, ctx.settings());
    }
    int companyColumn = -1;
    for (size_t i = 0; i < rs.columns.size(); ++i)
        if (strcasecmp(rs.columns[i].name.c_str(), "COD_EMPR") == 0)
            companyColumn = int(i);
    if (companyColumn < 0)
        throw RequestError(RequestError::Kind::PermissionDenied,
                           "La consulta de asignaciones debe incluir la columna COD_EMPR");
    // Rows of companies the user may not use never leave the server.
    std::vector<Row> kept;
    kept.reserve(rs.rows.size());
    for (Row &r : rs.rows) {
        const Value &c = r[size_t(companyColumn)];
        if (!c.isNull() && ctx.mayUse(c.toInt("COD_EMPR")))
            kept.push_back(std::move(r));
    }
    rs.rows = std::move(kept);
    return packetFrom(std::move(rs), &schema::nmAdesi());
}

ApplyOutcome DtsPNmAdesi::applyUpdates(RequestContext &ctx, const Delta &delta, int maxErrors)
{
    const TableDef &table = schema::nmAdesi();
    int companyField = -1;
    for (size_t i = 0; i < delta.fields.size(); ++i)
        if (strcasecmp(delta.fields[i].name.c_str(), "COD_EMPR") == 0)
            companyField = int(i);
    if (companyField < 0)
        throw RequestError(RequestError::Kind::InvalidArgument,
                           "Los cambios de asignaciones deben traer el campo COD_EMPR");

    Database &db = ctx.db();
    const UpdateStatementBuilder builder(db, table, delta);
    AssignmentHistory history(db, delta, ctx.session().userCode);
    ApplyOutcome out;
    Transaction tx(db);
    for (const DeltaRow &row : delta.rows) {
        std::string error;
        db.executeScript("SAVEPOINT zuv_fila");
        try {
            auto checkCompany = [&](const Row &values) {
                if (size_t(companyField) >= values.size() || values[size_t(companyField)].isNull())
                    return;
                const std::int64_t c = values[size_t(companyField)].toInt("COD_EMPR");
                if (!ctx.mayUse(c))
                    throw RequestError(RequestError::Kind::PermissionDenied,
                                       fmt::format("No tiene acceso a la empresa {}", c));
            };
            if (row.kind != DeltaRow::Kind::Insert)
                checkCompany(row.original);
            if (row.kind != DeltaRow::Kind::Delete)
                checkCompany(row.current);
            const BuiltStatement st = builder.build(row);
            if (!st.sql.empty()) {
                const std::int64_t n =
                    history.write(row, [&] { return db.execute(st.sql, st.params); });
                if (n == 0)
                    error = kStale;
                else if (n > 1)
                    error = fmt::format("El cambio afectaría a {} registros y no se aplicó", n);
            }
        } catch (const RequestError &e) {
            error = e.what();
        } catch (const DbError &e) {
            if (e.code() == DbError::Code::Connection)
                throw;
            error = messageFor(e);
        }
        if (error.empty()) {
            db.executeScript("RELEASE SAVEPOINT zuv_fila");
            ++out.applied;
            continue;
        }
        db.executeScript("ROLLBACK TO SAVEPOINT zuv_fila; RELEASE SAVEPOINT zuv_fila");
        spdlog::info("DtsPNmAdesi: fila {} rechazada: {}", row.clientId, error);
        out.errors.push_back({row.clientId, error});
        if (maxErrors >= 0 && int(out.errors.size()) > maxErrors) {
            // Over the limit nothing is written; the client keeps its change log.
            tx.rollback();
            out.applied = 0;
            return out;
        }
    }
    tx.commit();
    return out;
}

} // namespace srv
