#include "db/Schema.h"

#include "Errors.h"
#include "Text.h"
#include "db/DateTimeNumber.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace srv {

const ColumnDef *TableDef::column(const std::string &n) const
{
    const int i = indexOfName(columns, n);
    return i < 0 ? nullptr : &columns[size_t(i)];
}

namespace schema {
namespace {

using T = ColumnType;

struct Migration
{
    int version;
    const char *description;
    const char *sql; // {BLOB} stands for the dialect's binary type
    // Builds the statements where the dialects differ too much for one text.
    std::string (*build)(Database::Dialect) = nullptr;
    const char *postgresSql = nullptr; // run after sql on PostgreSQL only
};

// The tables that had data versions from the start; a table added later gets its row and its
// triggers in a migration of its own (see moduleTables()).
const std::vector<std::string> kFirstVersionedTables = {
    "NM_JEDES", "GN_ARBOL", "GN_ANIVE", "GN_NIVEL", "NM_ADESI", "GN_EMPRE", "NM_HADESI"};

// Every write of a module table, by any server instance or any other client of the database,
// advances that table's version in the same transaction: the answer cache and the clients'
// conditional requests rest on it. PostgreSQL counts per statement; SQLite has only row
// triggers, so it counts per row.
std::string versionTriggers(Database::Dialect dialect, const std::vector<std::string> &tables)
{
    std::string sql;
    for (const std::string &t : tables) {
        sql += "INSERT INTO ZU_VERSI (NOM_TABL, NUM_VERS) VALUES ('" + t + "', 1);\n";
        if (dialect == Database::Dialect::Postgres) {
            sql += "CREATE TRIGGER " + t + "_VERSI AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON "
                + t + " FOR EACH STATEMENT EXECUTE FUNCTION ZU_VERSI_AVANZA();\n";
            continue;
        }
        for (const char *event : {"INSERT", "UPDATE", "DELETE"})
            sql += "CREATE TRIGGER " + t + "_VERSI_" + event[0] + " AFTER " + event + " ON " + t
                + " BEGIN UPDATE ZU_VERSI SET NUM_VERS = NUM_VERS + 1 WHERE NOM_TABL = '" + t
                + "'; END;\n";
    }
    return sql;
}

std::string versionTables(Database::Dialect dialect)
{
    std::string sql = "CREATE TABLE ZU_VERSI (NOM_TABL varchar(30) NOT NULL PRIMARY KEY, "
                      "NUM_VERS bigint NOT NULL);\n";
    if (dialect == Database::Dialect::Postgres)
        sql +=
            "CREATE FUNCTION ZU_VERSI_AVANZA() RETURNS trigger LANGUAGE plpgsql "
            "SET search_path FROM CURRENT AS $$\nBEGIN\n"
            "  UPDATE ZU_VERSI SET NUM_VERS = NUM_VERS + 1 WHERE NOM_TABL = upper(TG_TABLE_NAME);\n"
            "  RETURN NULL;\nEND $$;\n";
    return sql + versionTriggers(dialect, kFirstVersionedTables);
}

// The notes join the readable tables: their grant and row security (PostgreSQL) and their scoped
// view (SQLite) follow from readableTables(); what the database needs besides is their version.
std::string notesVersions(Database::Dialect dialect)
{
    return versionTriggers(dialect, {"ZU_NOTAS"});
}

// The level statement of a calculation joins every node of a tree to its level entry. SQLite
// joins by a search per node: with these indexes the nodes come from an index that holds every
// column read, and the search of the entry decides on its first column (the prefix of company,
// tree and identifier is the same for every node) and reads no table row. PostgreSQL hashes the
// entries and plans the same without them, so they would only slow its writes.
std::string levelIndexes(Database::Dialect dialect)
{
    if (dialect == Database::Dialect::Postgres)
        return {};
    return "CREATE INDEX GN_ANIVE_NIVEL ON GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, "
           "RMT_ANTE, COD_NIVE, NUM_NIVE);\n"
           "CREATE INDEX GN_NIVEL_ENTRADA ON GN_NIVEL (COD_NIVE, NUM_NIVE, COD_EMPR, COD_ARBO, "
           "IDE_ARBO, NOM_NIVE, IDE_NIVE);\n";
}

// Tables are created with unquoted names, so both databases fold the mixed-case identifiers of
// the module's statements onto them.
//
// The references of NM_ADESI came into the first migration later, so only a database made since
// has them: one made before may hold rows naming what does not exist, and keeps loading (the
// provider checks what is written). They are checked at commit, so that rows may come in any
// order within a transaction and the provider's own check, after each write, still answers with
// its message first. SQLite checks them on the server's connections (PRAGMA foreign_keys).
const Migration kMigrations[] = {
    {1, "tablas del modulo, usuarios y sesiones", R"SQL(
CREATE TABLE GN_EMPRE (
  COD_EMPR smallint NOT NULL PRIMARY KEY,
  INI_EMPR char(10) NOT NULL,
  NOM_EMPR char(80) NOT NULL,
  BMP_REPO {BLOB},
  NIT_EMPR double precision NOT NULL,
  PAI_EMPR smallint
);
CREATE TABLE NM_JEDES (
  COD_EMPR smallint NOT NULL,
  TIP_JEDE char(1) NOT NULL,
  COD_JEDE smallint NOT NULL,
  NOM_JEDE varchar(250) NOT NULL,
  PRIMARY KEY (COD_EMPR, TIP_JEDE, COD_JEDE)
);
CREATE TABLE GN_ARBOL (
  COD_EMPR smallint NOT NULL,
  COD_ARBO smallint NOT NULL,
  IDE_ARBO varchar(2) NOT NULL,
  NOM_ARBO varchar(250) NOT NULL,
  CAP_FIJA char(1) NOT NULL DEFAULT 'N',
  PRIMARY KEY (COD_EMPR, COD_ARBO, IDE_ARBO)
);
CREATE TABLE GN_NIVEL (
  COD_EMPR smallint NOT NULL,
  COD_ARBO smallint NOT NULL,
  IDE_ARBO varchar(2) NOT NULL,
  COD_NIVE smallint NOT NULL,
  NUM_NIVE smallint NOT NULL,
  NOM_NIVE varchar(250) NOT NULL,
  IDE_NIVE varchar(2),
  PRIMARY KEY (COD_EMPR, COD_ARBO, IDE_ARBO, COD_NIVE, NUM_NIVE)
);
CREATE TABLE GN_ANIVE (
  COD_EMPR smallint NOT NULL,
  COD_ARBO smallint NOT NULL,
  IDE_ARBO varchar(2) NOT NULL,
  RMT_ANIV integer NOT NULL,
  RMT_ANTE integer,
  COD_NIVE smallint,
  NUM_NIVE smallint,
  PRIMARY KEY (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV)
);
CREATE TABLE NM_ADESI (
  ACT_USUA varchar(8) NOT NULL,
  ACT_HORA timestamp NOT NULL,
  ACT_ESTA char(1) NOT NULL,
  COD_EMPR smallint NOT NULL,
  TIP_JEDE char(1) NOT NULL,
  COD_JEDE smallint NOT NULL,
  COD_ARBO smallint NOT NULL,
  IDE_ARBO varchar(2) NOT NULL,
  RMT_ANIV integer NOT NULL,
  PRIMARY KEY (COD_EMPR, TIP_JEDE, COD_JEDE),
  CONSTRAINT NM_ADESI_JEDES FOREIGN KEY (COD_EMPR, TIP_JEDE, COD_JEDE)
    REFERENCES NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE) DEFERRABLE INITIALLY DEFERRED,
  CONSTRAINT NM_ADESI_ANIVE FOREIGN KEY (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV)
    REFERENCES GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV) DEFERRABLE INITIALLY DEFERRED
);
CREATE TABLE ZU_USUAR (
  COD_USUA varchar(8) NOT NULL PRIMARY KEY,
  NOM_USUA varchar(80),
  TIP_USUA char(1) NOT NULL,
  CLA_HASH varchar(255) NOT NULL
);
CREATE TABLE ZU_USEMP (
  COD_USUA varchar(8) NOT NULL,
  COD_EMPR smallint NOT NULL,
  PRIMARY KEY (COD_USUA, COD_EMPR)
);
CREATE TABLE ZU_SESIO (
  TOK_HASH varchar(64) NOT NULL PRIMARY KEY,
  COD_USUA varchar(8) NOT NULL,
  CRE_HORA timestamp NOT NULL,
  VEN_EPOC bigint NOT NULL
);
CREATE TABLE GN_PRPAT (
  NOM_PROG varchar(40) NOT NULL,
  NUM_ORDE smallint NOT NULL,
  PAT_PROG varchar(250) NOT NULL,
  PRIMARY KEY (NOM_PROG, NUM_ORDE)
);
)SQL"},
    {2, "indices de las sentencias del modulo", R"SQL(
CREATE INDEX GN_ARBOL_ACTIVO ON GN_ARBOL (COD_EMPR, IDE_ARBO, CAP_FIJA);
CREATE INDEX NM_JEDES_NOMBRE ON NM_JEDES (COD_EMPR, TIP_JEDE, NOM_JEDE);
CREATE INDEX ZU_SESIO_VENCE ON ZU_SESIO (VEN_EPOC);
)SQL"},
    // One row per applied change of an assignment, with the whole record before and after; the
    // A_ columns hold the values before, the N_ columns the values after.
    {3, "historial de las asignaciones", R"SQL(
CREATE TABLE NM_HADESI (
  NUM_HIST {IDENTITY},
  COD_EMPR smallint NOT NULL,
  TIP_JEDE char(1) NOT NULL,
  COD_JEDE smallint NOT NULL,
  TIP_HIST char(1) NOT NULL,
  COD_USUA varchar(8) NOT NULL,
  HOR_HIST timestamp NOT NULL,
  A_ACT_USUA varchar(8), A_ACT_HORA timestamp, A_ACT_ESTA char(1), A_COD_EMPR smallint,
  A_TIP_JEDE char(1), A_COD_JEDE smallint, A_COD_ARBO smallint, A_IDE_ARBO varchar(2),
  A_RMT_ANIV integer,
  N_ACT_USUA varchar(8), N_ACT_HORA timestamp, N_ACT_ESTA char(1), N_COD_EMPR smallint,
  N_TIP_JEDE char(1), N_COD_JEDE smallint, N_COD_ARBO smallint, N_IDE_ARBO varchar(2),
  N_RMT_ANIV integer
);
CREATE INDEX NM_HADESI_REGISTRO ON NM_HADESI (COD_EMPR, TIP_JEDE, COD_JEDE, NUM_HIST);
CREATE INDEX NM_HADESI_ANTERIOR ON NM_HADESI (A_COD_EMPR, A_TIP_JEDE, A_COD_JEDE, NUM_HIST);
CREATE INDEX NM_HADESI_FECHA ON NM_HADESI (COD_EMPR, HOR_HIST);
CREATE INDEX NM_HADESI_FECHA_ANTERIOR ON NM_HADESI (A_COD_EMPR, HOR_HIST);
)SQL"},
    {4, "versiones de datos de las tablas del modulo", "", versionTables},
    // SQLite gets FOLD_TEXT from the server (ICU) on every connection; PostgreSQL keeps it in the
    // module's schema beside its tables, with the dictionary in public where every schema finds it.
    {5, "plegado de mayusculas y acentos para buscar", "", nullptr, R"SQL(
CREATE EXTENSION IF NOT EXISTS unaccent WITH SCHEMA public;
CREATE OR REPLACE FUNCTION fold_text(text) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  AS $$ SELECT lower(public.unaccent('public.unaccent'::regdictionary, $1) COLLATE "und-x-icu") $$;
)SQL"},
    // The notes users keep on records, shared by the company's users.
    {6, "notas de los registros", R"SQL(
CREATE TABLE ZU_NOTAS (
  COD_EMPR smallint NOT NULL,
  NOM_FORM varchar(40) NOT NULL,
  CLA_REGI varchar(250) NOT NULL,
  TXT_NOTA varchar(4000) NOT NULL,
  COD_USUA varchar(8) NOT NULL,
  ACT_HORA timestamp NOT NULL,
  PRIMARY KEY (COD_EMPR, NOM_FORM, CLA_REGI)
);
)SQL"},
    {7, "notas bajo las reglas de lectura por empresa", "", notesVersions},
    // Failed logins by name (a digest) and by client address, counted by every server instance
    // of the database alike. Only the server's own login reads it.
    {8, "inicios de sesion fallidos", R"SQL(
CREATE TABLE ZU_INTEN (
  TIP_CLAV char(1) NOT NULL,
  VAL_CLAV varchar(64) NOT NULL,
  NUM_FALL integer NOT NULL,
  ULT_EPOC bigint NOT NULL,
  PRIMARY KEY (TIP_CLAV, VAL_CLAV)
);
CREATE INDEX ZU_INTEN_ULTIMO ON ZU_INTEN (ULT_EPOC);
)SQL",
     nullptr, "REVOKE ALL ON ZU_INTEN FROM PUBLIC;"},
    // Deleting or renumbering a node checks NM_ADESI_ANIVE: without an index on the referencing
    // columns every such check reads the whole table.
    {9, "indice de las asignaciones por nodo", R"SQL(
CREATE INDEX NM_ADESI_NODO ON NM_ADESI (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV);
)SQL"},
    {10, "indices de la sentencia de niveles", "", levelIndexes},
};

// The reader login of the current schema and what it may see, made again on every start so that
// a table added to readableTables() gets its grant and policy. The reader is a login of its own
// rather than a role the server switches to: a SET ROLE can be undone from inside a statement
// (set_config('role', 'none')), a login cannot. The session's companies reach the row-security
// function as a setting signed with a key the reader cannot read, bound to the backend, so a
// statement cannot widen them with set_config either.
const char *kReaderAccess = R"SQL(
DO $zuv$
DECLARE
  s text := current_schema();
  -- Roles belong to the cluster: one a database and schema, so that two never share a password.
  r text := 'zuv_lee_' || current_database() || '_' || current_schema();
  t text;
  i int;
BEGIN
  IF length(r) > 63 THEN
    r := 'zuv_lee_' || md5(current_database() || '.' || current_schema());
  END IF;
  CREATE TABLE IF NOT EXISTS ZU_LECTOR (NOM_ROLE varchar(63) NOT NULL,
    CLA_ROLE varchar(64) NOT NULL, CLA_FIRM varchar(64) NOT NULL);
  REVOKE ALL ON ZU_LECTOR FROM PUBLIC;
  IF EXISTS (SELECT 1 FROM ZU_LECTOR) THEN
    r := (SELECT NOM_ROLE FROM ZU_LECTOR);
  ELSE
    INSERT INTO ZU_LECTOR VALUES (r,
      replace(gen_random_uuid()::text, '-', '') || replace(gen_random_uuid()::text, '-', ''),
      replace(gen_random_uuid()::text, '-', '') || replace(gen_random_uuid()::text, '-', ''));
  END IF;
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r) THEN
    EXECUTE format('ALTER ROLE %I LOGIN NOINHERIT NOCREATEDB NOCREATEROLE PASSWORD %L', r,
                   (SELECT CLA_ROLE FROM ZU_LECTOR));
  ELSE
    EXECUTE format('CREATE ROLE %I LOGIN NOINHERIT PASSWORD %L', r, (SELECT CLA_ROLE FROM ZU_LECTOR));
  END IF;
  -- Session defaults, so that resetting a pooled connection keeps them.
  EXECUTE format('ALTER ROLE %I SET datestyle = %L', r, 'ISO, YMD');
  EXECUTE format('ALTER ROLE %I SET intervalstyle = %L', r, 'postgres');
  EXECUTE format('ALTER ROLE %I SET client_min_messages = %L', r, 'warning');
  EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', s, r);
  EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %I FROM %I', s, r);
  -- PL/pgSQL keeps the plan of its lookup for the session; a SQL function would plan its body
  -- again in every statement that reads a table under the rule.
  EXECUTE format($f$CREATE OR REPLACE FUNCTION %I.zuv_empresas_sesion() RETURNS smallint[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $b$
    DECLARE
      e text := coalesce(current_setting('zuv.empresas', true), '');
      f text := coalesce(current_setting('zuv.firma', true), '');
      k text := (SELECT CLA_FIRM FROM %I.ZU_LECTOR);
    BEGIN
      IF e ~ '^[0-9]{1,5}(,[0-9]{1,5})*$' AND f = encode(sha256(convert_to(k || encode(sha256(
          convert_to(k || ':' || pg_backend_pid() || ':' || e, 'UTF8')), 'hex'), 'UTF8')), 'hex')
      THEN
        RETURN string_to_array(e, ',')::smallint[];
      END IF;
      RETURN '{}'::smallint[];
    END $b$$f$, s, s);
  EXECUTE format('REVOKE ALL ON FUNCTION %I.zuv_empresas_sesion() FROM PUBLIC', s);
  EXECUTE format('GRANT EXECUTE ON FUNCTION %I.zuv_empresas_sesion() TO %I', s, r);
  -- The session of a client statement, checked in the statement's own transaction: its user,
  -- companies and expiry, then the data versions, all of one snapshot; and the companies set for
  -- the row rules from what it read. Only the server can call it usefully: the signature binds
  -- the token, the clock and this backend to the key the reader cannot read. A bad signature or
  -- no valid session raises, so that the rest of the transaction never runs. Its lookups are by
  -- key: planned once for every call (a fresh backend would plan its first few calls anew). It
  -- runs on every read for a client, so it aggregates nothing: starting an aggregate's executor
  -- costs more than the whole lookup, and the companies come in key order anyway.
  EXECUTE format($f$CREATE OR REPLACE FUNCTION %I.zuv_sesion_lectura(h text, ahora bigint,
      firma text) RETURNS TABLE (usuario text, tipo text, empresa integer, vence bigint,
      tabla text, version bigint)
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
    SET plan_cache_mode = force_generic_plan AS $b$
    DECLARE
      k text;
      e text := '';
    BEGIN
      SELECT l.CLA_FIRM INTO k FROM %I.ZU_LECTOR l;
      IF firma IS NULL OR k IS NULL OR firma <> encode(sha256(convert_to(k || encode(sha256(
          convert_to(k || ':sesion:' || pg_backend_pid() || ':' || h || ':' || ahora, 'UTF8')),
          'hex'), 'UTF8')), 'hex') THEN
        RAISE EXCEPTION 'firma de sesión no válida' USING ERRCODE = '28000';
      END IF;
      SELECT s.COD_USUA, u.TIP_USUA, s.VEN_EPOC INTO usuario, tipo, vence
        FROM %I.ZU_SESIO s JOIN %I.ZU_USUAR u ON u.COD_USUA = s.COD_USUA
        WHERE s.TOK_HASH = h AND s.VEN_EPOC >= ahora;
      IF NOT FOUND THEN
        RAISE EXCEPTION 'sesión no válida' USING ERRCODE = '28000';
      END IF;
      -- A row a company; a user of none has one row without.
      FOR empresa IN SELECT m.COD_EMPR FROM %I.ZU_USEMP m WHERE m.COD_USUA = usuario
          ORDER BY m.COD_EMPR LOOP
        e := e || CASE WHEN e = '' THEN '' ELSE ',' END || empresa;
        RETURN NEXT;
      END LOOP;
      IF e = '' THEN
        RETURN NEXT;
      END IF;
      e := set_config('zuv.empresas', e, true);
      e := set_config('zuv.firma', encode(sha256(convert_to(k || encode(sha256(convert_to(
        k || ':' || pg_backend_pid() || ':' || e, 'UTF8')), 'hex'), 'UTF8')), 'hex'), true);
      RETURN QUERY SELECT NULL::text, NULL::text, NULL::integer, NULL::bigint, v.NOM_TABL::text,
          v.NUM_VERS::bigint FROM %I.ZU_VERSI v;
    END $b$$f$, s, s, s, s, s, s);
  EXECUTE format('REVOKE ALL ON FUNCTION %I.zuv_sesion_lectura(text, bigint, text) FROM PUBLIC', s);
  EXECUTE format('GRANT EXECUTE ON FUNCTION %I.zuv_sesion_lectura(text, bigint, text) TO %I', s, r);
  FOR i IN 1 .. array_length({TABLES}, 1) LOOP
    t := lower(({TABLES})[i]);
    EXECUTE format('GRANT SELECT ON %I TO %I', t, r);
    IF ({BYCOMPANY})[i] THEN
      EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', t);
      EXECUTE format('DROP POLICY IF EXISTS zuv_empresas ON %I', t);
      -- The sub-selects make the function run once a statement, not once a row. A row of the
      -- first company passes on a plain comparison: a search of the array on every row took
      -- about a fifth of a large tree's read. Either way only the session's companies pass.
      EXECUTE format('CREATE POLICY zuv_empresas ON %I FOR SELECT TO %I'
                     ' USING (COD_EMPR = (SELECT (%I.zuv_empresas_sesion())[1])'
                     ' OR COD_EMPR = ANY ((SELECT (%I.zuv_empresas_sesion())[2:])::smallint[]))',
                     t, r, s, s);
    END IF;
  END LOOP;
END
$zuv$)SQL";

std::string readerAccessScript()
{
    // The names are this file's own constants, never outside input.
    std::string tables = "ARRAY[", byCompany = "ARRAY[";
    for (const ReadableTable &t : readableTables()) {
        if (tables.size() > 6) {
            tables += ",";
            byCompany += ",";
        }
        tables += std::string("'") + t.name + "'";
        byCompany += t.byCompany ? "true" : "false";
    }
    std::string out = kReaderAccess;
    for (auto [key, value] : {std::pair<std::string, std::string> {"{TABLES}", tables + "]"},
                              {"{BYCOMPANY}", byCompany + "]"}})
        for (size_t p; (p = out.find(key)) != std::string::npos;)
            out.replace(p, key.size(), value);
    return out;
}

std::string withDialect(const std::string &sql, Database &db)
{
    std::string out = sql;
    for (size_t p; (p = out.find("{BLOB}")) != std::string::npos;)
        out.replace(p, 6, db.blobType());
    const std::string identity = db.dialect() == Database::Dialect::Postgres
        ? "bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
        : "integer PRIMARY KEY";
    for (size_t p; (p = out.find("{IDENTITY}")) != std::string::npos;)
        out.replace(p, 10, identity);
    return out;
}

} // namespace

const TableDef &nmAdesi()
{
    static const TableDef t {"NM_ADESI",
                             {{"ACT_USUA", T::String, 8, false, true, false},
                              {"ACT_HORA", T::DateTime, 0, false, true, false},
                              {"ACT_ESTA", T::String, 1, true, true, false},
                              {"COD_EMPR", T::SmallInt, 0, false, true, true},
                              {"TIP_JEDE", T::String, 1, true, true, true},
                              {"COD_JEDE", T::SmallInt, 0, false, true, true},
                              {"COD_ARBO", T::SmallInt, 0, false, true, false},
                              {"IDE_ARBO", T::String, 2, false, true, false},
                              {"RMT_ANIV", T::Integer, 0, false, true, false}}};
    return t;
}

const TableDef &nmHadesi()
{
    static const TableDef t = [] {
        TableDef d {"NM_HADESI",
                    {{"NUM_HIST", T::LargeInt, 0, false, true, true},
                     {"COD_EMPR", T::SmallInt, 0, false, true, false},
                     {"TIP_JEDE", T::String, 1, true, true, false},
                     {"COD_JEDE", T::SmallInt, 0, false, true, false},
                     {"TIP_HIST", T::String, 1, true, true, false},
                     {"COD_USUA", T::String, 8, false, true, false},
                     {"HOR_HIST", T::DateTime, 0, false, true, false}}};
        // Names live as long as the definition: the prefixed copies of the record's columns.
        static std::vector<std::string> names;
        for (const char *prefix : {"A_", "N_"})
            for (const ColumnDef &c : nmAdesi().columns)
                names.push_back(prefix + std::string(c.name));
        size_t i = 0;
        for (int side = 0; side < 2; ++side)
            for (ColumnDef c : nmAdesi().columns) {
                c.name = names[i++].c_str();
                c.required = false;
                c.key = false;
                d.columns.push_back(c);
            }
        return d;
    }();
    return t;
}

const TableDef &gnEmpre()
{
    static const TableDef t {"GN_EMPRE",
                             {{"COD_EMPR", T::SmallInt, 0, false, true, true},
                              {"INI_EMPR", T::String, 10, true, true, false},
                              {"NOM_EMPR", T::String, 80, true, true, false},
                              {"BMP_REPO", T::Blob, 0, false, false, false},
                              {"NIT_EMPR", T::Float, 0, false, true, false},
                              {"PAI_EMPR", T::SmallInt, 0, false, false, false}}};
    return t;
}

const TableDef &zuNotas()
{
    static const TableDef t {"ZU_NOTAS",
                             {{"COD_EMPR", T::SmallInt, 0, false, true, true},
                              {"NOM_FORM", T::String, 40, false, true, true},
                              {"CLA_REGI", T::String, 250, false, true, true},
                              {"TXT_NOTA", T::String, 4000, false, true, false},
                              {"COD_USUA", T::String, 8, false, true, false},
                              {"ACT_HORA", T::DateTime, 0, false, true, false}}};
    return t;
}

const std::vector<ReadableTable> &readableTables()
{
    static const std::vector<ReadableTable> t = {
        {"NM_JEDES", true}, {"GN_ARBOL", true}, {"GN_ANIVE", true},  {"GN_NIVEL", true},
        {"NM_ADESI", true}, {"GN_EMPRE", true}, {"NM_HADESI", true}, {"ZU_NOTAS", true}};
    return t;
}

const std::vector<std::string> &moduleTables()
{
    // A table added here later needs its ZU_VERSI row and triggers in its migration.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const ReadableTable &t : readableTables())
            n.emplace_back(t.name);
        return n;
    }();
    return names;
}

ReaderLogin readerLogin(Database &db)
{
    ResultSet rs = db.query("SELECT NOM_ROLE, CLA_ROLE, CLA_FIRM FROM ZU_LECTOR");
    if (rs.rows.size() != 1)
        throw DbError(DbError::Code::Generic,
                      "falta el rol de lectura del esquema (ejecute --init-schema)");
    return {rs.rows[0][0].toText(), rs.rows[0][1].toText(), rs.rows[0][2].toText()};
}

namespace {

std::string sha256Hex(const std::string &text)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

} // namespace

// The signature zuv_empresas_sesion() checks (kReaderAccess): the key over the key, the backend
// and the list, so that it holds for this list on this backend only.
std::vector<std::pair<std::string, std::string>>
readerCompanySettings(const std::vector<int> &companies, int backendPid,
                      const std::string &signingKey)
{
    std::string list;
    for (int c : companies)
        list += (list.empty() ? "" : ",") + std::to_string(c);
    const std::string inner = sha256Hex(signingKey + ":" + std::to_string(backendPid) + ":" + list);
    return {{"zuv.empresas", list}, {"zuv.firma", sha256Hex(signingKey + inner)}};
}

std::string readerSessionSignature(const std::string &tokenHash, std::int64_t now, int backendPid,
                                   const std::string &signingKey)
{
    const std::string inner = sha256Hex(signingKey + ":sesion:" + std::to_string(backendPid) + ":"
                                        + tokenHash + ":" + std::to_string(now));
    return sha256Hex(signingKey + inner);
}

int latestVersion()
{
    return kMigrations[std::size(kMigrations) - 1].version;
}

int currentVersion(Database &db)
{
    try {
        auto rs = db.query("SELECT MAX(NUM_VERS) FROM ZU_MIGRA");
        if (rs.rows.empty() || rs.rows[0][0].isNull())
            return 0;
        return int(rs.rows[0][0].toInt("NUM_VERS"));
    } catch (const std::exception &) {
        return 0;
    }
}

void migrate(Database &db)
{
    Transaction tx(db);
    if (db.dialect() == Database::Dialect::Postgres)
        db.query("SELECT pg_advisory_xact_lock(7433001)");
    db.executeScript("CREATE TABLE IF NOT EXISTS ZU_MIGRA (NUM_VERS integer NOT NULL PRIMARY KEY, "
                     "DES_VERS varchar(200) NOT NULL, APL_HORA timestamp NOT NULL)");
    auto rs = db.query("SELECT MAX(NUM_VERS) FROM ZU_MIGRA");
    const int have = rs.rows.empty() || rs.rows[0][0].isNull() ? 0 : int(rs.rows[0][0].toInt("v"));
    // A server older than the database would write what a newer one no longer expects.
    if (have > latestVersion())
        throw std::runtime_error("La base de datos tiene el esquema versión " + std::to_string(have)
                                 + ", más nuevo que el que conoce este servidor ("
                                 + std::to_string(latestVersion())
                                 + "): actualice el servidor de aplicaciones");
    for (const Migration &m : kMigrations) {
        if (m.version <= have)
            continue;
        spdlog::info("Aplicando la migración {}: {}", m.version, m.description);
        db.executeScript(m.build ? m.build(db.dialect()) : withDialect(m.sql, db));
        if (m.postgresSql && db.dialect() == Database::Dialect::Postgres)
            db.executeScript(m.postgresSql);
        db.execute(
            "INSERT INTO ZU_MIGRA (NUM_VERS, DES_VERS, APL_HORA) VALUES (" + db.placeholder(1)
                + ", " + db.placeholder(2) + ", " + db.placeholder(3) + ")",
            {Value(m.version), Value(m.description), Value(DateTime {datetime::nowLocal()})});
    }
    // A migration may change what a statement answers (its columns, its rows) without writing a
    // row: the answers kept by any instance and the clients' tags are no longer what it reads.
    if (have >= 4 && have < latestVersion())
        db.execute(std::string("UPDATE ") + kVersionsTable + " SET NUM_VERS = NUM_VERS + 1");
    if (db.dialect() == Database::Dialect::Postgres)
        db.executeScript(readerAccessScript());
    tx.commit();
    analyze(db);
}

void analyze(Database &db)
{
    // The planner of a fresh or freshly loaded database knows nothing of its tables: without
    // statistics PostgreSQL walks the tree statement with a nested loop, many times slower.
    std::string sql;
    for (const std::string &t : moduleTables())
        sql += "ANALYZE " + t + ";";
    db.executeScript(sql);
}

std::vector<std::int64_t> tableVersions(Database &db, const std::vector<std::string> &tables)
{
    ResultSet rs = db.query(std::string("SELECT NOM_TABL, NUM_VERS FROM ") + kVersionsTable);
    DataVersions all;
    for (const Row &r : rs.rows)
        all.set(r[0].toText(), r[1].toInt("NUM_VERS"));
    std::vector<std::int64_t> out;
    out.reserve(tables.size());
    for (const std::string &t : tables) {
        out.push_back(all.of(t));
        if (out.back() < 0)
            throw DbError(DbError::Code::Generic, "la tabla " + t + " no tiene versión");
    }
    return out;
}

void DataVersions::set(const std::string &table, std::int64_t version)
{
    std::string name = upper(table);
    for (auto &[t, v] : m_tables)
        if (t == name) {
            v = version;
            return;
        }
    m_tables.emplace_back(std::move(name), version);
}

std::int64_t DataVersions::of(const std::string &table) const
{
    for (const auto &[t, v] : m_tables)
        if (sameName(t, table))
            return v;
    return -1;
}

void versionsPastEverything(Database &db)
{
    if (currentVersion(db) < 4)
        return;
    // Microseconds since the epoch: more than the writes any copy can have seen since.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    db.execute("UPDATE ZU_VERSI SET NUM_VERS = NUM_VERS + " + db.placeholder(1),
               {Value(std::int64_t(now.count()))});
}

} // namespace schema
} // namespace srv
