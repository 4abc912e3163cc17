#pragma once

#include "Errors.h"
#include "SessionStore.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "providers/Delta.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dazarova::v1 {
class DataPacket;
}

namespace srv {

namespace codec {
class ColumnWriter;
}

struct Settings
{
    std::chrono::milliseconds statementTimeout {10000};
    size_t maxRows = 500000;
    size_t maxAnswerBytes = 256u << 20;
};

// What a provider or a method sees of the request it serves.
class RequestContext
{
public:
    RequestContext(Database &db, Session session, std::chrono::steady_clock::time_point deadline,
                   const Settings &settings)
        : m_db(db)
        , m_session(std::move(session))
        , m_deadline(deadline)
        , m_settings(settings)
        , m_companies(m_session.companies)
    {
    }
    Database &db() { return m_db; }
    const Session &session();
    // The session is checked by the first read for the client, in that read's own transaction
    // (one round trip); asked for before, it is read on its own by readAlone, which also gives
    // the versions.
    void checkSessionInRead(SessionCheck check,
                            std::function<Session(schema::DataVersions *)> readAlone);
    // The check the next read for the client makes; null when there is none left to make.
    SessionCheck *sessionToCheck() { return m_check ? &*m_check : nullptr; }
    // After that read: the session it found (RequestError Unauthenticated when none).
    void sessionChecked();
    // The data versions read with the session, when checkSessionInRead gave it to check.
    const schema::DataVersions &versions() const { return m_versions; }
    const Settings &settings() const { return m_settings; }
    // The sooner of the client's deadline and the server's own bound for one statement.
    std::chrono::steady_clock::time_point statementDeadline() const;
    // A request answered on a thread that must not be held long: its client statement stops
    // then, unfinished (DbError::Code::GaveWay), for a worker to run it again.
    std::chrono::steady_clock::time_point giveWayAt() const { return m_giveWayAt; }
    void setGiveWayAt(std::chrono::steady_clock::time_point t) { m_giveWayAt = t; }
    const std::vector<int> &companies();
    bool mayUse(std::int64_t company);
    // The tables the client reads of this request were confined to (readForClient): what its
    // answer was read from. None when it made no such read.
    const std::optional<std::set<std::string>> &readFrom() const { return m_readFrom; }
    void readingFrom(const std::set<std::string> &tables);
    // Its answer depends on the time it was read as well: no answer of it is kept.
    bool readsClock() const { return m_readsClock; }
    void readingTheClock() { m_readsClock = true; }
    // Throws RequestError (PermissionDenied) naming the company unless the user may use it.
    void requireCompany(std::int64_t company);
    // The company when the user may use it, else -1, which no row has: a statement bound to it
    // then finds nothing.
    std::int64_t companyOrNone(std::int64_t company);

private:
    Database &m_db;
    Session m_session;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_giveWayAt =
        std::chrono::steady_clock::time_point::max();
    const Settings &m_settings;
    std::optional<std::vector<int>> m_companies;
    std::optional<SessionCheck> m_check;
    std::function<Session(schema::DataVersions *)> m_readAlone;
    schema::DataVersions m_versions;
    std::optional<std::set<std::string>> m_readFrom;
    bool m_readsClock = false;
};

struct PacketField
{
    std::string name; // upper case
    ColumnType type = ColumnType::Unknown;
    int size = 0;
    bool fixed = false;
    bool required = false;
    unsigned flags = kInUpdate | kInWhere;
};

struct Packet
{
    std::vector<PacketField> fields;
    std::vector<Row> rows;
};

struct Param
{
    std::string name;
    Value value;
};

// The first parameter of that name, letters in any case, that holds a value; null when none does.
const Param *findParam(const std::vector<Param> &params, std::string_view name);
// The same, or a RequestError (InvalidArgument) that names the parameter and the provider.
const Param &requireParam(const std::vector<Param> &params, std::string_view name,
                          std::string_view provider);

class Provider
{
public:
    virtual ~Provider() = default;
    virtual Packet getRecords(RequestContext &ctx, const std::string &commandText,
                              const std::vector<Param> &params) = 0;
    // The answer of getRecords as it goes on the wire (columnar: DataPacket.columns when every
    // value fits them). A provider whose answer is the statement's as it comes writes it there
    // straight, without rows in between.
    virtual void writeRecords(RequestContext &ctx, const std::string &commandText,
                              const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                              bool columnar);
    // The default refuses: only providers over a table they own accept updates.
    virtual ApplyOutcome applyUpdates(RequestContext &ctx, const Delta &delta, int maxErrors);
    virtual const char *name() const = 0;
    // The versioned tables an answer may depend on. Non-empty: answers are tagged, kept and
    // answered "unchanged"; an answer must then depend on nothing but these tables, the request
    // and the session's companies.
    virtual const std::vector<std::string> &versionedTables() const;

protected:
    // writeRecords of a provider whose answer read writes as it comes: straight into out's
    // columns (a ColumnWriter over table) when the client asks for them and every value fits
    // its column's kind, else getRecords' answer.
    void writeStraight(RequestContext &ctx, const std::string &commandText,
                       const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                       bool columnar, const TableDef *table,
                       const std::function<void(codec::ColumnWriter &)> &read);

    // How applyRowByRow writes one row of a delta.
    struct RowWriter
    {
        const char *savepoint = nullptr; // the SQL name of each row's savepoint
        // Writes the row; answers the refusal to report for it, empty when it was written. A
        // RequestError it throws refuses the row with its message.
        std::function<std::string(const DeltaRow &)> write;
        // The refusal of a row the database turned down; a lost connection ends the whole apply.
        std::function<std::string(const DbError &)> refusal;
        bool logRefusals = false; // each refused row goes to the server's log under name()
    };
    // Every row of the delta in one transaction, each in its own savepoint: a refused row is
    // rolled back to it and reported with its client id. More than maxErrors refusals (negative:
    // no limit) roll everything back and report nothing applied; the client keeps its change log.
    ApplyOutcome applyRowByRow(Database &db, const Delta &delta, int maxErrors,
                               const RowWriter &writer) const;
};

// Field definitions of an answer: the table's own definitions where the column is one of its
// columns, what the database reports otherwise. Names upper case.
PacketField packetField(const Column &c, const TableDef *table);
Packet packetFrom(ResultSet &&rs, const TableDef *table);
// Turns a database error of a client statement into the message for the user.
[[noreturn]] void rethrowForClient(const DbError &e, const Settings &settings);
// A client's statement checked against these tables (checkReadOnlySelect); a statement that shows
// the time it runs is noted in ctx (readsClock), so that its answer is not kept.
std::string checkForClient(RequestContext &ctx, const std::string &sql,
                           const std::vector<std::string> &tables,
                           std::set<std::string> *read = nullptr);
// A read for the client over these tables only, within the request's deadline, the server's
// bounds on rows and bytes and the session's companies; a database error comes back as the
// user's message. The tables are noted in ctx (readFrom).
ResultSet readForClient(RequestContext &ctx, const std::string &sql, std::set<std::string> tables);
// The same, the answer going to out as it is read.
void readForClient(RequestContext &ctx, const std::string &sql, std::set<std::string> tables,
                   RowSink &out);

std::unique_ptr<Provider> makeProvider(const std::string &name); // null when unknown

} // namespace srv
