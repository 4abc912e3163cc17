/*
 * Carries requests between the concrete providers and the database. An ad-hoc statement passes
 * checkForClient and then readForClient, which runs it under the request's limits and the
 * session's companies; the answer becomes a Packet or goes straight into a ColumnWriter.
 * RequestContext holds what these steps share: the session, whose check may stay pending until the
 * first read makes it, its companies, and the tables and clock use noted for the keeping of
 * answers. Deltas go through applyRowByRow, with one savepoint per row.
 */
#include "providers/Provider.h"

#include "Errors.h"
#include "ProtoCodec.h"
#include "Text.h"
#include "db/StatementGuard.h"
#include "providers/DtsGnEmpre.h"
#include "providers/DtsPNmAdesi.h"
#include "providers/DtsPNmHadesi.h"
#include "providers/DtsPNotas.h"
#include "providers/DtsPTemporal.h"

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

namespace srv {

std::chrono::steady_clock::time_point RequestContext::statementDeadline() const
{
    // Reckoned anew at each call, so each statement gets its own timeout within the request's
    // deadline: with 4 s left and a timeout of 10 s, the bound is 4 s.
    return std::min(m_deadline, std::chrono::steady_clock::now() + m_settings.statementTimeout);
}

const Session &RequestContext::session()
{
    // A check still pending is made here by a separate read. Dropping it afterwards leaves
    // sessionToCheck null, so later reads take the companies directly; a pointer obtained from it
    // earlier is then dead.
    if (m_check) {
        m_session = m_readAlone(&m_versions);
        m_companies = m_session.companies;
        m_check.reset();
    }
    return m_session;
}

void RequestContext::checkSessionInRead(SessionCheck check,
                                        std::function<Session(schema::DataVersions *)> readAlone)
{
    m_check = std::move(check);
    m_readAlone = std::move(readAlone);
    // The companies held so far came with the session given at construction; they must now come
    // from the checked one.
    m_companies.reset();
}

void RequestContext::sessionChecked()
{
    // A database that did not answer the check ran the statement under no session's companies:
    // nothing it read may go out.
    if (!m_check || !m_check->done)
        throw DbError(DbError::Code::Generic, "la sesión no se comprobó con la lectura");
    // Comes before the reset: if it throws because there is no session, the check stays pending
    // and the context does not pass for checked.
    m_session = SessionStore::sessionOf(m_check->rows, &m_versions);
    m_companies = m_session.companies;
    m_check.reset();
}

const std::vector<int> &RequestContext::companies()
{
    // Settles a pending check first, since the user code below comes from the session. A list the
    // session did not bring is read once and kept for the request.
    session();
    if (!m_companies)
        m_companies = SessionStore::companiesOf(m_db, m_session.userCode);
    return *m_companies;
}

void RequestContext::readingFrom(const std::set<std::string> &tables)
{
    // Set even when tables is empty, so that readFrom tells a read of no table from no read at
    // all. Several reads add up.
    if (!m_readFrom)
        m_readFrom.emplace();
    m_readFrom->insert(tables.begin(), tables.end());
}

bool RequestContext::mayUse(std::int64_t company)
{
    const auto &c = companies();
    // Compared as 64 bits: a code cut to the width of the list would name another company.
    return std::any_of(c.begin(), c.end(), [&](int x) { return std::int64_t(x) == company; });
}

void RequestContext::requireCompany(std::int64_t company)
{
    if (!mayUse(company))
        throw RequestError(RequestError::Kind::PermissionDenied,
                           fmt::format("No tiene acceso a la empresa {}", company));
}

std::int64_t RequestContext::companyOrNone(std::int64_t company)
{
    return mayUse(company) ? company : -1;
}

ApplyOutcome Provider::applyUpdates(RequestContext &, const Delta &, int)
{
    throw RequestError(RequestError::Kind::PermissionDenied,
                       std::string("El proveedor ") + name() + " no admite actualizaciones");
}

ApplyOutcome Provider::applyRowByRow(Database &db, const Delta &delta, int maxErrors,
                                     const RowWriter &writer) const
{
    const std::string savepoint = std::string("SAVEPOINT ") + writer.savepoint;
    const std::string release = "RELEASE " + savepoint;
    // ROLLBACK TO undoes the row but leaves the savepoint standing; the RELEASE removes it, so
    // that savepoints of one name do not pile up row after row.
    const std::string undo = "ROLLBACK TO " + savepoint + "; " + release;
    ApplyOutcome out;
    Transaction tx(db);
    for (const DeltaRow &row : delta.rows) {
        std::string error;
        db.executeScript(savepoint);
        try {
            error = writer.write(row);
        } catch (const RequestError &e) {
            error = e.what();
        } catch (const DbError &e) {
            // Without a connection no savepoint can be rolled back and no later row written, so
            // this is not counted as one row's refusal.
            if (e.code() == DbError::Code::Connection)
                throw;
            error = writer.refusal(e);
        }
        if (error.empty()) {
            db.executeScript(release);
            ++out.applied;
            continue;
        }
        db.executeScript(undo);
        if (writer.logRefusals)
            spdlog::info("{}: fila {} rechazada: {}", name(), row.clientId, error);
        out.errors.push_back({row.clientId, error});
        // The limit is how many refusals are tolerated: with 0 the first ends the apply, with 2
        // the third. Rows already released are undone too, hence applied returns to 0, while the
        // errors gathered so far are still reported.
        if (maxErrors >= 0 && int(out.errors.size()) > maxErrors) {
            tx.rollback();
            out.applied = 0;
            return out;
        }
    }
    // Also reached with refusals within the limit: the accepted rows are committed and the others
    // only reported.
    tx.commit();
    return out;
}

const std::vector<std::string> &Provider::versionedTables() const
{
    static const std::vector<std::string> none;
    return none;
}

const Param *findParam(const std::vector<Param> &params, std::string_view name)
{
    // A null does not end the search: a later parameter of the same name that has a value is still
    // found.
    for (const Param &p : params)
        if (sameName(p.name, name) && !p.value.isNull())
            return &p;
    return nullptr;
}

const Param &requireParam(const std::vector<Param> &params, std::string_view name,
                          std::string_view provider)
{
    if (const Param *p = findParam(params, name))
        return *p;
    throw RequestError(RequestError::Kind::InvalidArgument,
                       fmt::format("Falta el parámetro {} del proveedor {}", name, provider));
}

void Provider::writeRecords(RequestContext &ctx, const std::string &commandText,
                            const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                            bool columnar)
{
    codec::toProto(getRecords(ctx, commandText, params), out, columnar);
}

void Provider::writeStraight(RequestContext &ctx, const std::string &commandText,
                             const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                             bool columnar, const TableDef *table,
                             const std::function<void(codec::ColumnWriter &)> &read)
{
    if (columnar) {
        try {
            // Lives inside the try, so the writer is gone before the handler clears out of the
            // columns written up to the value that did not fit.
            codec::ColumnWriter writer(out, table);
            read(writer);
            return;
        } catch (const codec::ColumnWriter::DoesNotFit &) {
            // Rare (a value outside its declared type): read again as rows, which can carry it.
            out->Clear();
        }
    }
    // The class name is needed: a virtual call would reach the override that called here and, with
    // columnar set, could repeat the failed attempt without end.
    Provider::writeRecords(ctx, commandText, params, out, columnar);
}

PacketField packetField(const Column &c, const TableDef *table)
{
    PacketField f;
    f.name = upper(c.name);
    // Without a definition, as for a computed column, the field keeps what the database reports
    // and PacketField's default flags.
    const ColumnDef *def = table ? table->column(f.name) : nullptr;
    if (def) {
        f.type = def->type;
        f.size = def->size;
        f.fixed = def->fixed;
        f.required = def->required;
        f.flags = def->key ? (kInUpdate | kInWhere | kInKey) : (kInUpdate | kInWhere);
    } else {
        f.type = c.type;
        f.size = c.size;
        f.fixed = c.fixed;
    }
    return f;
}

Packet packetFrom(ResultSet &&rs, const TableDef *table)
{
    Packet p;
    p.fields.reserve(rs.columns.size());
    for (const Column &c : rs.columns)
        p.fields.push_back(packetField(c, table));
    p.rows = std::move(rs.rows);
    return p;
}

void rethrowForClient(const DbError &e, const Settings &settings)
{
    using K = RequestError::Kind;
    switch (e.code()) {
    case DbError::Code::Denied:
        throw RequestError(K::PermissionDenied,
                           "Sentencia no permitida: " + std::string(e.what())
                               + ". Solo se admiten consultas SELECT sobre las tablas del módulo");
    case DbError::Code::Timeout:
        throw RequestError(K::Timeout,
                           fmt::format("La consulta excedió el tiempo máximo de ejecución ({:g} s)",
                                       double(settings.statementTimeout.count()) / 1000.0));
    case DbError::Code::TooLarge:
        throw RequestError(K::InvalidArgument,
                           "La consulta devuelve demasiadas filas (más de "
                               + std::to_string(settings.maxRows) + ")");
    case DbError::Code::TooManyBytes:
        throw RequestError(K::ResourceExhausted,
                           fmt::format("La consulta devuelve demasiados datos (más de {} MB en la "
                                       "respuesta o {} MB en un solo valor)",
                                       settings.maxAnswerBytes >> 20, 16));
    case DbError::Code::OutOfMemory:
        throw RequestError(K::ResourceExhausted,
                           "La consulta necesita más memoria de la que el servidor de "
                           "aplicaciones permite a una consulta");
    case DbError::Code::Connection:
    case DbError::Code::Busy:
        throw RequestError(K::Unavailable, "La base de datos no está disponible en este momento");
    case DbError::Code::GaveWay:
        throw e; // for the caller that set the time, which runs the request again
    default:
        throw RequestError(K::InvalidArgument, std::string("Error en la sentencia: ") + e.what());
    }
}

void readForClient(RequestContext &ctx, const std::string &sql, std::set<std::string> tables,
                   RowSink &out)
{
    ctx.readingFrom(tables);
    ReadOnlyLimits limits;
    limits.tables = std::move(tables);
    limits.session = ctx.sessionToCheck();
    // companies() must not be asked while a check is pending: it would make the check in a read of
    // its own and destroy the object limits.session points to.
    if (!limits.session)
        limits.companies = ctx.companies();
    limits.deadline = ctx.statementDeadline();
    limits.giveWayAt = ctx.giveWayAt();
    limits.maxRows = ctx.settings().maxRows;
    limits.maxBytes = ctx.settings().maxAnswerBytes;
    try {
        ctx.db().queryReadOnly(sql, limits, out);
    } catch (const DbError &e) {
        // A statement that failed says nothing to a caller whose session is not valid.
        if (limits.session && limits.session->done)
            ctx.sessionChecked();
        else if (limits.session)
            ctx.session();
        rethrowForClient(e, ctx.settings());
    }
    // The rows have already gone to out; if this throws, the caller must not send them.
    if (limits.session)
        ctx.sessionChecked();
}

std::string checkForClient(RequestContext &ctx, const std::string &sql,
                           const std::vector<std::string> &tables, std::set<std::string> *read)
{
    bool clock = false;
    std::string checked = checkReadOnlySelect(sql, tables, read, &clock);
    // The mark is only set here, not cleared: one statement that shows the time is enough for the
    // whole request.
    if (clock)
        ctx.readingTheClock();
    return checked;
}

ResultSet readForClient(RequestContext &ctx, const std::string &sql, std::set<std::string> tables)
{
    ResultSetSink sink;
    readForClient(ctx, sql, std::move(tables), sink);
    return sink.take();
}

std::unique_ptr<Provider> makeProvider(const std::string &name)
{
    // Names match in any letter case, and each match makes a new provider that the caller owns.
    if (sameName(name, "DtsPNmAdesi"))
        return std::make_unique<DtsPNmAdesi>();
    if (sameName(name, "DtsPNmHadesi"))
        return std::make_unique<DtsPNmHadesi>();
    if (sameName(name, "DtsPTemporal"))
        return std::make_unique<DtsPTemporal>();
    if (sameName(name, "DtsGnEmpre"))
        return std::make_unique<DtsGnEmpre>();
    if (sameName(name, "DtsPNotas"))
        return std::make_unique<DtsPNotas>();
    return nullptr;
}

} // namespace srv
