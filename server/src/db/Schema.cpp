#include "db/Schema.h"

#include "db/DateTimeNumber.h"

#include <spdlog/spdlog.h>
#include <strings.h>

#include <algorithm>
#include <cctype>

namespace srv {

const ColumnDef *TableDef::column(const std::string &n) const
{
    for (const ColumnDef &c : columns)
        if (strcasecmp(c.name, n.c_str()) == 0)
            return &c;
    return nullptr;
}

namespace schema {
namespace {

using T = ColumnType;

struct Migration
{
    int version;
    const char *description;
    const char *sql; // {BLOB} stands for the dialect's binary type
};

// Tables are created with unquoted names, so both databases fold the mixed-case identifiers of
// the module's statements onto them.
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
  PRIMARY KEY (COD_EMPR, TIP_JEDE, COD_JEDE)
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
};

std::string withDialect(const std::string &sql, Database &db)
{
    std::string out = sql;
    for (size_t p; (p = out.find("{BLOB}")) != std::string::npos;)
        out.replace(p, 6, db.blobType());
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

const std::vector<std::string> &moduleTables()
{
    static const std::vector<std::string> t = {"NM_JEDES", "GN_ARBOL", "GN_ANIVE",
                                               "GN_NIVEL", "NM_ADESI", "GN_EMPRE"};
    return t;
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
    for (const Migration &m : kMigrations) {
        if (m.version <= have)
            continue;
        spdlog::info("Aplicando la migración {}: {}", m.version, m.description);
        db.executeScript(withDialect(m.sql, db));
        db.execute(
            "INSERT INTO ZU_MIGRA (NUM_VERS, DES_VERS, APL_HORA) VALUES (" + db.placeholder(1)
                + ", " + db.placeholder(2) + ", " + db.placeholder(3) + ")",
            {Value(m.version), Value(m.description), Value(DateTime {datetime::nowLocal()})});
    }
    tx.commit();
}

} // namespace schema
} // namespace srv
