#pragma once

#include "db/Database.h"
#include "db/Schema.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace srv {

struct Session
{
    std::string userCode;
    std::string userType;
    // The user's companies read with the session (resolve), in code order; else read when needed.
    std::optional<std::vector<int>> companies;
};

struct CompanyInfo
{
    int code = 0;
    std::string initials;
    std::string name;
};

// Sessions live in the database, not in memory, so that every server instance on one database
// honours a session that another opened, and a logout ends it everywhere. Only a hash of the
// token is stored: a copy of the table opens no session.
class SessionStore
{
public:
    explicit SessionStore(std::chrono::seconds lifetime)
        : m_lifetime(lifetime)
    {
    }

    struct Login
    {
        std::string token; // "<alias>.<random hex>"
        Session session;
        std::vector<CompanyInfo> companies;
    };
    // Throws RequestError (Unauthenticated) with one message for an unknown user and a wrong
    // password. client is the caller's address, for the log.
    Login login(Database &db, const std::string &alias, const std::string &user,
                const std::string &password, const std::string &client);
    // The session of a token, with its companies; versions, when given, receives the data
    // versions read in the same statement (one round trip on PostgreSQL). A connection that
    // tells when its database changed (SQLite) holds what it read until anything is committed,
    // by anyone; the session's expiry is still checked against the clock on every call.
    Session resolve(Database &db, const std::string &token,
                    schema::DataVersions *versions = nullptr);
    void logout(Database &db, const std::string &token);

    // resolve in parts, for a read sent without waiting for its answer: the statement, its
    // parameters for a token (throws as resolve does for none), and the session its rows give.
    static std::string resolveStatement(const Database &db, bool versions);
    static std::vector<Value> resolveParams(const std::string &token);
    // The same for a check made in the transaction of a client statement (SessionCheck).
    static SessionCheck checkInRead(const std::string &token);
    // expires, when given, receives the session's end (seconds since the epoch).
    static Session sessionOf(const ResultSet &rs, schema::DataVersions *versions,
                             std::int64_t *expires = nullptr);

    static std::vector<int> companiesOf(Database &db, const std::string &userCode);
    static std::vector<CompanyInfo> companyList(Database &db, const std::string &userCode);
    // The alias part of a token, or empty.
    static std::string aliasOf(const std::string &token);

private:
    static std::string tokenHash(const std::string &token);
    std::chrono::seconds m_lifetime;
};

} // namespace srv
