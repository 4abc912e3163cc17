/*
 * Serves the client's queries over NM_ADESI and applies its changes to that table. Both read paths
 * check the statement, locate the table's own COD_EMPR column and drop the rows of companies the
 * user may not use. Writing checks the delta's field list once and then takes each row through
 * field rules, company, statement with history, count of rows and references, in that order. A row
 * is refused by a returned message or by an exception, and applyRowByRow() drives the series under
 * a savepoint.
 */
#include "providers/DtsPNmAdesi.h"

#include "Errors.h"
#include "ProtoCodec.h"
#include "Text.h"
#include "db/UpdateStatementBuilder.h"
#include "providers/AssignmentHistory.h"
#include "providers/FieldRules.h"

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <set>

namespace srv {
namespace {

// Rows are found by key and original values, so a deleted record and one changed by someone else
// look the same: no row matches.
const char *kStale = "El registro no se encontró o fue modificado por otro usuario";

std::string messageFor(const DbError &e)
{
    switch (e.code()) {
    case DbError::Code::UniqueViolation:
        return "Ya existe una asignación con la misma empresa, tipo y designación";
    case DbError::Code::NotNullViolation:
        return "Falta un valor obligatorio de la asignación";
    default:
        // The database's own text stays in the log: it names internals and is not Spanish.
        spdlog::warn("DtsPNmAdesi: la base de datos rechazó un cambio: {}", e.what());
        return "La base de datos rechazó el cambio de la asignación";
    }
}

// The value a row has after the write: the current one where the delta carries it, else the
// original.
const Value *valueAfter(const Delta &delta, const DeltaRow &row, const char *column)
{
    const int found = indexOfName(delta.fields, column);
    // A null pointer says that the delta does not carry the column, unlike a pointer to a null
    // value; checkReferences() stops on either.
    if (found < 0)
        return nullptr;
    const size_t i = size_t(found);
    if (row.kind != DeltaRow::Kind::Delete && i < row.current.size())
        return &row.current[i];
    return i < row.original.size() ? &row.original[i] : nullptr;
}

// Tells whether the write may have altered one of the columns, by comparing values and not by
// row.changed. A field without an original value counts as changed, so in doubt the reference
// check runs.
bool changes(const Delta &delta, const DeltaRow &row, std::initializer_list<const char *> columns)
{
    if (row.kind == DeltaRow::Kind::Insert)
        return true;
    if (row.kind == DeltaRow::Kind::Delete)
        return false;
    for (size_t i = 0; i < delta.fields.size(); ++i)
        for (const char *c : columns)
            if (sameName(delta.fields[i].name, c) && i < row.current.size()
                && !(i < row.original.size() && row.current[i] == row.original[i]))
                return true;
    return false;
}

// After the write, inside the row's savepoint: the assignment must name a designation of
// NM_JEDES and a node of GN_ANIVE. Rows stored before keep loading; they are checked when one of
// these fields changes.
void checkReferences(Database &db, const Delta &delta, const DeltaRow &row)
{
    // COD_EMPR is in both lists because designations and nodes both belong to a company: moving a
    // record to another company puts both references in question. Changing only RMT_ANIV checks
    // the node and leaves the designation alone.
    const bool designation = changes(delta, row, {"COD_EMPR", "TIP_JEDE", "COD_JEDE"});
    const bool node = changes(delta, row, {"COD_EMPR", "COD_ARBO", "IDE_ARBO", "RMT_ANIV"});
    if (!designation && !node)
        return;
    std::vector<Value> key;
    for (const char *k : {"COD_EMPR", "TIP_JEDE", "COD_JEDE"}) {
        const Value *v = valueAfter(delta, row, k);
        if (!v || v->isNull())
            return; // the write itself refuses a key without a value
        key.push_back(*v);
    }
    auto ph = [&](int i) { return db.placeholder(i); };
    // Reads the stored row back instead of using the delta, which may carry only some of the
    // node's columns. A null in one of the compared columns matches nothing, so its count is 0.
    auto rs = db.query(
        "SELECT a.COD_EMPR, a.TIP_JEDE, a.COD_JEDE, a.COD_ARBO, a.IDE_ARBO, a.RMT_ANIV, "
        "(SELECT COUNT(*) FROM NM_JEDES j WHERE j.COD_EMPR = a.COD_EMPR AND j.TIP_JEDE = "
        "a.TIP_JEDE AND j.COD_JEDE = a.COD_JEDE), "
        "(SELECT COUNT(*) FROM GN_ANIVE n WHERE n.COD_EMPR = a.COD_EMPR AND n.COD_ARBO = "
        "a.COD_ARBO AND n.IDE_ARBO = a.IDE_ARBO AND n.RMT_ANIV = a.RMT_ANIV) "
        "FROM NM_ADESI a WHERE a.COD_EMPR = "
            + ph(1) + " AND a.TIP_JEDE = " + ph(2) + " AND a.COD_JEDE = " + ph(3),
        {Value(key[0].toInt("COD_EMPR")), Value(key[1].toText()), Value(key[2].toInt("COD_JEDE"))});
    if (rs.rows.empty())
        return;
    const Row &r = rs.rows[0];
    // Positions 6 and 7 are the two counts, after the six plain columns of the SELECT.
    if (designation && r[6].toInt("n") == 0)
        throw RequestError(RequestError::Kind::InvalidArgument,
                           fmt::format("No existe la designación {} {} de la empresa {} (NM_JEDES)",
                                       r[1].toText(), r[2].toText(), r[0].toText()));
    if (node && r[7].toInt("n") == 0)
        throw RequestError(
            RequestError::Kind::InvalidArgument,
            fmt::format("No existe el nodo {} del árbol {} {} de la empresa {} (GN_ANIVE)",
                        r[5].toText(), r[3].toText(), r[4].toText(), r[0].toText()));
}

} // namespace

namespace {

std::string statementOf(RequestContext &ctx, const std::string &commandText)
{
    // A blank command text reads the whole table; the callers still filter the result by company.
    const std::string text = trimmed(commandText).empty() ? "SELECT * FROM NM_ADESI" : commandText;
    return checkForClient(ctx, text, {"NM_ADESI"});
}

// The company of a row is the table's own column, never a column the statement named so.
size_t companyColumnOf(const std::vector<Column> &columns)
{
    int companyColumn = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
        const bool own = columns[i].origin == "NM_ADESI.COD_EMPR";
        // The origin decides, whatever the column is called: the table's COD_EMPR under another
        // name is accepted, while a different column named COD_EMPR is refused. So is a second
        // copy of the real one under that name.
        if (own && companyColumn < 0) {
            companyColumn = int(i);
        } else if (sameName(columns[i].name, "COD_EMPR")) {
            throw RequestError(RequestError::Kind::PermissionDenied,
                               "La consulta de asignaciones trae la columna COD_EMPR más de una "
                               "vez o no de la tabla NM_ADESI");
        }
    }
    // Without this column the rows could not be filtered, so the query is refused instead of
    // answered unfiltered.
    if (companyColumn < 0)
        throw RequestError(RequestError::Kind::PermissionDenied,
                           "La consulta de asignaciones debe incluir la columna COD_EMPR");
    return size_t(companyColumn);
}

} // namespace

// Rows of companies the user may not use never leave the server.
Packet DtsPNmAdesi::getRecords(RequestContext &ctx, const std::string &commandText,
                               const std::vector<Param> &)
{
    ResultSet rs = readForClient(ctx, statementOf(ctx, commandText), {"NM_ADESI"});
    const size_t company = companyColumnOf(rs.columns);
    std::vector<Row> kept;
    kept.reserve(rs.rows.size());
    for (Row &r : rs.rows) {
        const Value &c = r[company];
        // A row without a company cannot be matched to a permission and is dropped as well.
        if (!c.isNull() && ctx.mayUse(c.toInt("COD_EMPR")))
            kept.push_back(std::move(r));
    }
    rs.rows = std::move(kept);
    return packetFrom(std::move(rs), &schema::nmAdesi());
}

void DtsPNmAdesi::writeRecords(RequestContext &ctx, const std::string &commandText,
                               const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                               bool columnar)
{
    writeStraight(ctx, commandText, params, out, columnar, &schema::nmAdesi(),
                  [&](codec::ColumnWriter &writer) {
                      const std::string sql = statementOf(ctx, commandText);
                      size_t company = 0;
                      // Has to be registered before the read, whose columns it checks; company is
                      // only a placeholder 0 until it has run.
                      writer.checkColumnsWith([&](const std::vector<Column> &columns) {
                          company = companyColumnOf(columns);
                      });
                      readForClient(ctx, sql, {"NM_ADESI"}, writer);
                      const auto &col = out->columns(int(company));
                      // Not an integer column after all: the rows' path reads its values.
                      if (col.ints_size() != out->row_count())
                          throw codec::ColumnWriter::DoesNotFit();
                      // The rows are already in the packet at this point, so the filter marks them
                      // by position and removes them afterwards.
                      std::vector<bool> drop(size_t(out->row_count()));
                      // The list of nulls may be empty, so nulls(r) is read only when it has
                      // entries. ints(r) is in range because the size was compared with the row
                      // count above.
                      for (int r = 0; r < out->row_count(); ++r)
                          drop[size_t(r)] =
                              (col.nulls_size() > 0 && col.nulls(r)) || !ctx.mayUse(col.ints(r));
                      codec::dropRows(out, drop);
                  });
}

ApplyOutcome DtsPNmAdesi::applyUpdates(RequestContext &ctx, const Delta &delta, int maxErrors)
{
    const TableDef &table = schema::nmAdesi();
    // One value a field: a field named twice would be checked on one copy and written with the
    // other.
    int companyField = -1;
    std::set<std::string> seen;
    for (size_t i = 0; i < delta.fields.size(); ++i) {
        const std::string &name = delta.fields[i].name;
        const ColumnDef *column = table.column(name);
        if (!column)
            throw RequestError(RequestError::Kind::InvalidArgument,
                               "El campo " + name + " no es de la tabla NM_ADESI");
        // The set holds the schema's spelling, so two spellings that resolve to one column count
        // as a repetition.
        if (!seen.insert(column->name).second)
            throw RequestError(RequestError::Kind::InvalidArgument,
                               "El campo " + name + " aparece más de una vez en los cambios");
        if (strcmp(column->name, "COD_EMPR") == 0)
            companyField = int(i);
    }
    // The company checks on each row depend on this position, so the whole delta is refused before
    // any row is written.
    if (companyField < 0)
        throw RequestError(RequestError::Kind::InvalidArgument,
                           "Los cambios de asignaciones deben traer el campo COD_EMPR");

    Database &db = ctx.db();
    const UpdateStatementBuilder builder(db, table, delta);
    AssignmentHistory history(db, delta, ctx.session().userCode);
    RowWriter writer;
    writer.savepoint = "zuv_fila";
    writer.logRefusals = true;
    writer.refusal = messageFor;
    writer.write = [&](const DeltaRow &row) -> std::string {
        fieldRules::checkRow(table, delta, row);
        auto checkCompany = [&](const Row &values) {
            if (size_t(companyField) >= values.size() || values[size_t(companyField)].isNull())
                return;
            ctx.requireCompany(values[size_t(companyField)].toInt("COD_EMPR"));
        };
        // A modify is checked on both sides: moving a record from company 1 to company 2 needs the
        // right to both. An insert has only the current side and a delete only the original.
        if (row.kind != DeltaRow::Kind::Insert)
            checkCompany(row.original);
        if (row.kind != DeltaRow::Kind::Delete)
            checkCompany(row.current);
        const BuiltStatement st = builder.build(row);
        // A modify without changed fields writes nothing, but its row must still be there.
        std::int64_t n;
        if (st.sql.empty()) {
            const BuiltStatement count = builder.buildCount(row);
            // The count takes the place of the affected rows, so a record that is gone meets the
            // same n == 0 test as a real write. A COUNT query gives one row, hence the direct
            // access.
            n = db.query(count.sql, count.params).rows.at(0).at(0).toInt("n");
        } else {
            // The statement is passed as a function because history.write() has to run it between
            // its two reads.
            n = history.write(row, [&] { return db.execute(st.sql, st.params); });
        }
        if (n == 0)
            return kStale;
        // The statement has already run when the count is known, so this refusal counts on the
        // row's savepoint to take the change back.
        if (n > 1)
            return fmt::format("El cambio afectaría a {} registros y no se aplicó", n);
        // Must follow the write, since it reads the stored row; earlier it would see the old
        // values, or no row for an insert.
        checkReferences(db, delta, row);
        // An empty message means that the row was accepted.
        return {};
    };
    return applyRowByRow(db, delta, maxErrors, writer);
}

} // namespace srv
