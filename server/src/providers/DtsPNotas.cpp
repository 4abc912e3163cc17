/*
 * Reads notes from ZU_NOTAS by COD_EMPR, NOM_FORM and CLA_REGI, and applies the client's changes
 * to them. Both read paths share one fixed query with bound values. Writing first rebuilds the
 * delta in stamped(); the company check, the statement builder and applyRowByRow() then work on
 * the rebuilt delta, whose field positions can differ from the client's.
 */
#include "providers/DtsPNotas.h"

#include "Errors.h"
#include "ProtoCodec.h"
#include "Text.h"
#include "db/DateTimeNumber.h"
#include "db/UpdateStatementBuilder.h"

#include <spdlog/fmt/fmt.h>

namespace srv {
namespace {

const char *kStale = "La nota fue modificada por otro usuario después de leerla";

// The delta as the server writes it: the client's author and time give way to the session's user
// and the server's clock, which take part in no WHERE.
Delta stamped(const Delta &in, const std::string &user)
{
    Delta out;
    // Client positions that survive. Fields COD_USUA, COD_EMPR, TXT_NOTA give kept = {1, 2} and
    // the new list COD_EMPR, TXT_NOTA, COD_USUA, ACT_HORA, so COD_EMPR moves from 1 to 0.
    std::vector<size_t> kept;
    for (size_t i = 0; i < in.fields.size(); ++i) {
        if (sameName(in.fields[i].name, "COD_USUA") || sameName(in.fields[i].name, "ACT_HORA"))
            continue;
        kept.push_back(i);
        out.fields.push_back(in.fields[i]);
    }
    // These two go last and in this order; the values and flags appended to each row below must
    // match.
    out.fields.push_back({"COD_USUA", kInUpdate});
    out.fields.push_back({"ACT_HORA", kInUpdate});
    // Taken once, so all rows of one delta carry the same time.
    const Value now(DateTime {datetime::nowLocal()});
    for (const DeltaRow &r : in.rows) {
        DeltaRow o;
        o.kind = r.kind;
        o.clientId = r.clientId;
        auto pick = [&kept](const Row &values) {
            Row picked;
            // A short row is padded with nulls; otherwise the user and time appended later would
            // land under the wrong fields.
            for (size_t i : kept)
                picked.push_back(i < values.size() ? values[i] : Value());
            return picked;
        };
        // The original stays two values shorter than the field list: the added fields are not in
        // the WHERE and need no old value.
        o.original = pick(r.original);
        o.current = pick(r.current);
        o.current.push_back(Value(user));
        o.current.push_back(now);
        // An empty list stays empty, because two lone flags would be taken for those of the first
        // two fields.
        if (!r.changed.empty()) {
            for (size_t i : kept)
                o.changed.push_back(i < r.changed.size() && r.changed[i]);
            o.changed.push_back(true);
            o.changed.push_back(true);
        }
        out.rows.push_back(std::move(o));
    }
    return out;
}

} // namespace

namespace {

void read(RequestContext &ctx, const std::vector<Param> &params, const char *provider, RowSink &out)
{
    const std::int64_t company =
        requireParam(params, "PSM_COD_EMPR", provider).value.toInt("PSM_COD_EMPR");
    const std::string form = requireParam(params, "PSM_NOM_FORM", provider).value.toText();
    const std::string key = requireParam(params, "PSM_CLA_REGI", provider).value.toText();
    Database &db = ctx.db();
    const std::int64_t wanted = ctx.companyOrNone(company);
    // The bound company is what companyOrNone() returned, not the number the client sent.
    db.query("SELECT COD_EMPR, NOM_FORM, CLA_REGI, TXT_NOTA, COD_USUA, ACT_HORA "
             "FROM ZU_NOTAS WHERE COD_EMPR = "
                 + db.placeholder(1) + " AND NOM_FORM = " + db.placeholder(2)
                 + " AND CLA_REGI = " + db.placeholder(3),
             {Value(wanted), Value(form), Value(key)}, out);
}

} // namespace

Packet DtsPNotas::getRecords(RequestContext &ctx, const std::string &,
                             const std::vector<Param> &params)
{
    ResultSetSink rows;
    read(ctx, params, name(), rows);
    return packetFrom(rows.take(), &schema::zuNotas());
}

void DtsPNotas::writeRecords(RequestContext &ctx, const std::string &commandText,
                             const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                             bool columnar)
{
    writeStraight(ctx, commandText, params, out, columnar, &schema::zuNotas(),
                  [&](RowSink &writer) { read(ctx, params, name(), writer); });
}

ApplyOutcome DtsPNotas::applyUpdates(RequestContext &ctx, const Delta &clientDelta, int maxErrors)
{
    const int companyField = indexOfName(clientDelta.fields, "COD_EMPR");
    if (companyField < 0)
        throw RequestError(RequestError::Kind::InvalidArgument,
                           "Las notas deben traer el campo COD_EMPR");
    const Delta delta = stamped(clientDelta, ctx.session().userCode);
    // Looked up again because stamped() shifts positions. It cannot be -1 here: the field was
    // found above and stamped() keeps it.
    const size_t company = size_t(indexOfName(delta.fields, "COD_EMPR"));
    Database &db = ctx.db();
    const UpdateStatementBuilder builder(db, schema::zuNotas(), delta);
    RowWriter writer;
    writer.savepoint = "zuv_nota";
    writer.write = [&](const DeltaRow &row) -> std::string {
        // Checks the company on each side the row really has, so a note can be neither taken from
        // nor moved to a company the user may not use.
        for (const Row *values : {&row.original, &row.current}) {
            if (values == &row.original && row.kind == DeltaRow::Kind::Insert)
                continue;
            if (values == &row.current && row.kind == DeltaRow::Kind::Delete)
                continue;
            // A missing or null company is passed as -1, so it goes through the same check instead
            // of skipping it.
            ctx.requireCompany(company < values->size() && !(*values)[company].isNull()
                                   ? (*values)[company].toInt("COD_EMPR")
                                   : -1);
        }
        const BuiltStatement st = builder.build(row);
        // An empty statement has nothing to write and is accepted. Otherwise exactly one row must
        // be touched; any other count is answered as a note changed meanwhile.
        if (!st.sql.empty() && db.execute(st.sql, st.params) != 1)
            return kStale;
        return {};
    };
    // A unique violation arises when two users each add the first note for the same record: the
    // second insert meets the first one's key.
    writer.refusal = [](const DbError &e) {
        return e.code() == DbError::Code::UniqueViolation
            ? std::string("Otro usuario ya escribió una nota para este registro")
            : std::string("La base de datos rechazó la nota: ") + e.what();
    };
    return applyRowByRow(db, delta, maxErrors, writer);
}

} // namespace srv
