#pragma once

#include "Errors.h"
#include "db/Database.h"
#include "db/PreparedNames.h"
#include "db/Schema.h"
#include "db/StatementGuard.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace srv {

// The backend for several server instances on one database. Parameters travel as text (blobs as
// binary); results come back as text and are typed from the column's type OID.
class PostgresDatabase final : public Database
{
public:
    explicit PostgresDatabase(const std::string &connectionString);
    ~PostgresDatabase() override;

    Dialect dialect() const override { return Dialect::Postgres; }
    ResultSet query(const std::string &sql, const std::vector<Value> &params) override;
    void query(const std::string &sql, const std::vector<Value> &params, RowSink &out) override;
    ResultSet queryKept(const std::string &sql, const std::vector<Value> &params) override;
    std::int64_t execute(const std::string &sql, const std::vector<Value> &params) override;
    void executeScript(const std::string &sql) override;
    using Database::queryReadOnly;
    void queryReadOnly(const std::string &sql, const ReadOnlyLimits &limits, RowSink &out) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool healthy() override;
    void warmUp() override;
    std::string placeholder(int i) const override { return "$" + std::to_string(i); }
    std::string dateTimeEquals(const std::string &column, const std::string &ph) const override;
    std::string blobType() const override { return "bytea"; }

    // A connection as the schema's reader login: what client statements run on.
    static PGconn *connectReader(const std::string &connectionString,
                                 const schema::ReaderLogin &login);

    // For a connection of the server login driven elsewhere (SessionPoller): opened with this
    // class's settings, its statements sent and answered the same way.
    static PGconn *connectServer(const std::string &connectionString);
    static bool sendPrepared(PGconn *conn, const std::string &name,
                             const std::vector<Value> &params);
    static ResultSet rowsOf(PGresult *res);
    static DbError errorOf(PGconn *conn, PGresult *res);

    // Client statements that ran as their checked shape (StatementGuard::shaped), their numbers
    // as parameters: with an answer or with an error of their run.
    std::uint64_t statementsRunAsShape() const { return m_runAsShape; }

private:
    using OriginOf = std::function<std::string(unsigned table, int column)>;
    PGresult *run(PGconn *conn, const std::string &sql, const std::vector<Value> &params);
    void send(PGconn *conn, const std::string &sql, const std::vector<Value> &params);
    using SessionSettings = std::vector<std::pair<std::string, std::string>>;
    // session, when given, is checked in the statement's transaction (ReadOnlyLimits::session).
    // shaped, when given, is what runs in place of sql; shapeRefused is set (and null returned)
    // when PostgreSQL would not parse it, for sql to run as written.
    PGresult *runPipelined(PGconn *conn, const std::string &sql, const ShapedStatement *shaped,
                           const SessionSettings &settings, SessionCheck *session, bool mayReplan,
                           bool &shapeRefused);
    PGresult *runInSteps(PGconn *conn, const std::string &sql, const SessionSettings &settings,
                         SessionCheck *session);
    // The parameters of the session check on conn, signed for its backend.
    std::vector<Value> sessionParams(PGconn *conn, const SessionCheck &session) const;
    // origins, when given, names the table column of each answer column.
    static void convert(PGresult *res, size_t maxRows, size_t maxBytes, const OriginOf &origins,
                        RowSink &out);
    PGconn *reader();
    std::string originOf(unsigned table, int column);
    void dropReader();

    std::string m_connectionString;
    PGconn *m_conn = nullptr;
    // Client statements run on a second connection, logged in as the schema's reader role.
    PGconn *m_reader = nullptr;
    // The reader's prepared statements: the settings and the clients' checked texts.
    PreparedNames m_readerStatements {"zuv_lee_", 64};
    // Shapes PostgreSQL would not parse with their numbers as parameters (ShapedStatement::key).
    std::unordered_set<std::string> m_refusedShapes;
    std::uint64_t m_runAsShape = 0;
    std::string m_signingKey;
    std::map<unsigned, std::map<int, std::string>> m_columnNames; // by table OID and number
    bool m_inTransaction = false;
    std::map<std::string, std::string> m_kept; // prepared statements of m_conn: name by text
};

} // namespace srv
