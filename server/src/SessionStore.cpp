/*
 * Opens, checks and ends user sessions kept as rows of ZU_SESIO, keyed by a hash of the token.
 * login checks the password, sweeps expired rows, inserts the new one and hands out the plain
 * token. resolve turns a token back into a session, from the connection's memo while the
 * database's change mark has not moved, else by one statement. resolveParams, resolveStatement and
 * sessionOf split that statement into steps that hold no state, so their parameter and column
 * order must agree.
 */
#include "SessionStore.h"

#include "Errors.h"
#include "Passwords.h"
#include "Text.h"
#include "db/DateTimeNumber.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <unordered_map>

namespace srv {
namespace {

const char *kBadLogin = "Usuario o contraseña incorrectos";
const char *kBadSession = "La sesión no es válida o ha vencido; vuelva a iniciar la sesión";

std::string hex(const unsigned char *p, size_t n)
{
    // sodium_bin2hex writes two digits a byte and a closing NUL, which needs room here and is then
    // dropped: 32 bytes take 65 characters and give 64.
    std::string s(n * 2 + 1, '\0');
    sodium_bin2hex(s.data(), s.size(), p, n);
    s.pop_back();
    return s;
}

std::int64_t epochNow()
{
    return std::int64_t(std::time(nullptr));
}

} // namespace

std::string SessionStore::tokenHash(const std::string &token)
{
    unsigned char out[32];
    // The hash takes no key or salt, so every server instance gets the same value for a token and
    // can find its row by equality.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    return hex(out, sizeof out);
}

std::string SessionStore::aliasOf(const std::string &token)
{
    // The last dot, since the random part is hex and has none: an alias may hold dots itself, and
    // "a.b.09ff" gives "a.b".
    auto dot = token.rfind('.');
    return dot == std::string::npos ? std::string() : token.substr(0, dot);
}

SessionStore::Login SessionStore::login(Database &db, const std::string &alias,
                                        const std::string &user, const std::string &password,
                                        const std::string &client)
{
    auto ph = [&](int i) { return db.placeholder(i); };
    auto rs = db.query("SELECT TIP_USUA, CLA_HASH FROM ZU_USUAR WHERE COD_USUA = " + ph(1),
                       {Value(user)});
    if (rs.rows.empty()) {
        // An unknown or disabled user has no hash to verify, so verifyDummy takes the password
        // instead; the caller gets the same message as for a wrong one.
        passwords::verifyDummy(password);
        spdlog::info("Inicio de sesión rechazado: usuario desconocido, cliente {}", client);
        throw RequestError(RequestError::Kind::Unauthenticated, kBadLogin);
    }
    const std::string hash = rs.rows[0][1].toText();
    if (passwords::isDisabled(hash)) {
        passwords::verifyDummy(password);
        spdlog::info("Inicio de sesión rechazado para el usuario {} (desactivado), cliente {}",
                     user, client);
        throw RequestError(RequestError::Kind::Unauthenticated, kBadLogin);
    }
    if (!passwords::verify(hash, password)) {
        spdlog::info("Inicio de sesión rechazado para el usuario {}, cliente {}", user, client);
        throw RequestError(RequestError::Kind::Unauthenticated, kBadLogin);
    }
    // session.companies stays unset here; the caller gets the companies, with their names, in
    // out.companies.
    Login out;
    out.session.userCode = user;
    out.session.userType = rs.rows[0][0].toText();

    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    out.token = alias + "." + hex(random, sizeof random);
    // One reading of the clock serves the sweep and the new expiry. The sweep deletes what is
    // below now and resolve accepts what is at or above it, so a session still valid in this
    // second is kept.
    const std::int64_t now = epochNow();
    // Expired sessions are swept at every login: no timer, nothing held in memory.
    db.execute("DELETE FROM ZU_SESIO WHERE VEN_EPOC < " + ph(1), {Value(now)});
    // The expiry is fixed here and resolve does not extend it: with a lifetime of 43200 seconds, a
    // login at second 1000 is good up to and including 44200.
    db.execute("INSERT INTO ZU_SESIO (TOK_HASH, COD_USUA, CRE_HORA, VEN_EPOC) VALUES (" + ph(1)
                   + ", " + ph(2) + ", " + ph(3) + ", " + ph(4) + ")",
               {Value(tokenHash(out.token)), Value(user), Value(DateTime {datetime::nowLocal()}),
                Value(now + std::int64_t(m_lifetime.count()))});
    out.companies = companyList(db, user);
    spdlog::info("Sesión abierta para el usuario {}, cliente {}", user, client);
    return out;
}

namespace {

// What resolve read on one connection at one mark of the database: the valid sessions it found,
// each with its expiry, and the data versions. It stands for the database while the mark stays.
struct SessionMemo final : Database::Memo
{
    ChangeMark mark;
    schema::DataVersions versions;
    struct Held
    {
        Session session;
        std::int64_t expires = 0;
    };
    std::unordered_map<std::string, Held> sessions; // by token hash
};

// Sessions one connection holds at one mark; past it they are read again.
constexpr size_t kMemoSessions = 256;

} // namespace

Session SessionStore::resolve(Database &db, const std::string &token,
                              schema::DataVersions *versions)
{
    std::vector<Value> params = resolveParams(token);
    // A reference into params, which has to stay alive and unchanged until the hash becomes the
    // memo's key below.
    const std::string &hash = params[0].as<std::string>();
    const std::int64_t now = params[1].as<std::int64_t>();
    // Taken before the read: a commit in between changes the next mark, so a memo never claims a
    // moment older than what it holds.
    const std::optional<ChangeMark> mark = db.changeMark();
    // Without a mark nothing is remembered. A memo of another type gives null as well, and is
    // replaced after the read.
    auto *memo = mark ? dynamic_cast<SessionMemo *>(db.memo().get()) : nullptr;
    if (memo && memo->mark == *mark) {
        const auto held = memo->sessions.find(hash);
        // The clock moves without a commit, so the mark alone does not prove a held session valid.
        // An expired one falls through to the statement, whose own expiry test refuses it.
        if (held != memo->sessions.end() && held->second.expires >= now) {
            if (versions)
                *versions = memo->versions;
            return held->second.session;
        }
    }
    // A memo always holds the versions.
    schema::DataVersions read;
    std::int64_t expires = 0;
    // With a mark the versions are read even if this caller did not ask, as a later hit may have
    // to give them. An invalid token throws here, before the memo is touched, so refusals are not
    // remembered.
    Session session = sessionOf(db.queryKept(resolveStatement(db, versions || mark), params),
                                versions || mark ? &read : nullptr, &expires);
    if (mark) {
        if (!memo) {
            db.memo() = std::make_unique<SessionMemo>();
            memo = static_cast<SessionMemo *>(db.memo().get());
        }
        // A moved mark makes all the held sessions stale at once. A full memo is emptied too: with
        // 256 held, the next one read is stored alone.
        if (memo->mark != *mark || memo->sessions.size() >= kMemoSessions) {
            memo->sessions.clear();
            memo->mark = *mark;
            memo->versions = read;
        }
        memo->sessions[hash] = {session, expires};
    }
    // The move comes last because the memo may have copied read just above.
    if (versions)
        *versions = std::move(read);
    return session;
}

std::string SessionStore::resolveStatement(const Database &db, bool versions)
{
    // The companies, and the versions when asked for, come in the same statement: one read of
    // the database at one moment, and on PostgreSQL one round trip, for every request.
    std::string sql = "SELECT s.COD_USUA, u.TIP_USUA, e.COD_EMPR, s.VEN_EPOC";
    // Pads the session rows to the six columns of the version rows, as UNION ALL needs equal
    // counts.
    sql += versions ? ", NULL, NULL" : "";
    // The LEFT JOIN keeps a user with no companies: one row comes back with a null COD_EMPR. An
    // inner join would give no row, and the session would pass for an invalid one.
    sql += " FROM ZU_SESIO s JOIN ZU_USUAR u ON u.COD_USUA = s.COD_USUA LEFT JOIN ZU_USEMP e ON "
           "e.COD_USUA = s.COD_USUA WHERE s.TOK_HASH = "
        + db.placeholder(1) + " AND s.VEN_EPOC >= " + db.placeholder(2);
    // These rows come back even when the token matches no session, so a result with rows does not
    // yet mean a valid token; the null first column tells them apart.
    if (versions)
        sql += std::string(" UNION ALL SELECT NULL, NULL, NULL, NULL, NOM_TABL, NUM_VERS FROM ")
            + schema::kVersionsTable;
    return sql;
}

std::vector<Value> SessionStore::resolveParams(const std::string &token)
{
    if (token.empty())
        throw RequestError(RequestError::Kind::Unauthenticated,
                           "No hay una sesión abierta con el servidor de aplicaciones");
    // The order of the placeholders: hash, then the time. resolve and checkInRead pick them out by
    // these positions.
    return {Value(tokenHash(token)), Value(epochNow())};
}

SessionCheck SessionStore::checkInRead(const std::string &token)
{
    std::vector<Value> params = resolveParams(token);
    SessionCheck check;
    check.tokenHash = params[0].as<std::string>();
    check.now = params[1].as<std::int64_t>();
    return check;
}

Session SessionStore::sessionOf(const ResultSet &rs, schema::DataVersions *versions,
                                std::int64_t *expires)
{
    std::optional<Session> session;
    for (const Row &r : rs.rows) {
        // A version row: the user code is never null in a session row, since the join compares it.
        if (r[0].isNull()) {
            if (versions)
                versions->set(r[4].toText(), r[5].toInt("NUM_VERS"));
            continue;
        }
        // The session comes once per company, so the first row sets it and each row adds its
        // company: rows with companies 3 and 1 give one session with {1, 3}.
        if (!session) {
            session = Session {r[0].toText(), r[1].toText(), std::vector<int> {}};
            if (expires)
                *expires = r[3].toInt("VEN_EPOC");
        }
        if (!r[2].isNull())
            session->companies->push_back(int(r[2].toInt("COD_EMPR")));
    }
    if (!session)
        throw RequestError(RequestError::Kind::Unauthenticated, kBadSession);
    // The statement has no ORDER BY, and Session promises its companies in code order.
    std::sort(session->companies->begin(), session->companies->end());
    return *session;
}

void SessionStore::logout(Database &db, const std::string &token)
{
    // A token with no row deletes nothing and raises no error here, so a repeated logout is
    // harmless.
    db.execute("DELETE FROM ZU_SESIO WHERE TOK_HASH = " + db.placeholder(1),
               {Value(tokenHash(token))});
}

std::vector<int> SessionStore::companiesOf(Database &db, const std::string &userCode)
{
    auto rs = db.query("SELECT COD_EMPR FROM ZU_USEMP WHERE COD_USUA = " + db.placeholder(1)
                           + " ORDER BY COD_EMPR",
                       {Value(userCode)});
    std::vector<int> out;
    for (auto &r : rs.rows)
        out.push_back(int(r[0].toInt("COD_EMPR")));
    return out;
}

std::vector<CompanyInfo> SessionStore::companyList(Database &db, const std::string &userCode)
{
    // The inner join leaves out a company that has no row in GN_EMPRE, while companiesOf would
    // still return its code.
    auto rs = db.query("SELECT e.COD_EMPR, e.INI_EMPR, e.NOM_EMPR FROM ZU_USEMP u, GN_EMPRE e "
                       "WHERE u.COD_USUA = "
                           + db.placeholder(1) + " AND e.COD_EMPR = u.COD_EMPR ORDER BY e.COD_EMPR",
                       {Value(userCode)});
    std::vector<CompanyInfo> out;
    for (auto &r : rs.rows) {
        out.push_back({int(r[0].toInt("COD_EMPR")), withoutPadding(r[1].toText()),
                       withoutPadding(r[2].toText())});
    }
    return out;
}

} // namespace srv
