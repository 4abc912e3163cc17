/*
 * Carries out an operator's maintenance work straight on the database: SQL files, user accounts,
 * company grants, sessions and backups. run picks the command by its name and leaves the checks of
 * its arguments to small helpers, which end in refuse, so a refusal reaches the caller as a
 * std::runtime_error with the text to show. backup and restore work on the SQLite file and are
 * done before the common connection is opened; the other commands share that one connection. A
 * disabled user keeps the password hash behind a leading '!', which the commands on users add,
 * keep or strip.
 */
#include "AdminCommands.h"

#include "FileText.h"
#include "Passwords.h"
#include "SessionStore.h"
#include "db/DateTimeNumber.h"
#include "db/Schema.h"
#include "db/SqliteBackup.h"

#include <spdlog/spdlog.h>

#include <cctype>
#include <ctime>
#include <sstream>
#include <stdexcept>

namespace srv::admin {
namespace {

// The backslash is escaped too, so that the output can be read back without doubt: a text holding
// a backslash and an N comes out with two backslashes, and a single one before N is left to mean
// Null.
std::string escape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

void execFile(Database &db, const std::string &path)
{
    db.executeScript(readFileText(path));
    // A file is how data is loaded in bulk; it may also run before the schema exists.
    if (schema::currentVersion(db) > 0)
        schema::analyze(db);
}

void queryFile(Database &db, const std::string &path, std::ostream &out)
{
    ResultSet rs = db.query(readFileText(path));
    for (const Row &r : rs.rows) {
        for (size_t i = 0; i < r.size(); ++i) {
            if (i)
                out << '\t';
            const Value &v = r[i];
            if (v.isNull())
                out << "\\N";
            else if (v.is<DateTime>())
                out << datetime::toText(v.as<DateTime>().days);
            else if (v.is<double>()) {
                // Fifteen significant digits bring back a short decimal as it was written: 0.1
                // prints as 0.1, where seventeen would give 0.10000000000000001. The separate
                // stream leaves the precision of out as the caller set it.
                std::ostringstream num;
                num.precision(15);
                num << v.as<double>();
                out << num.str();
            } else
                out << escape(v.toText());
        }
        out << '\n';
    }
    out.flush();
}

} // namespace srv::admin

namespace srv::admin {
namespace {

// Being noreturn, it lets the code after a check rely on that check, as storedHash does when it
// reads the first row.
[[noreturn]] void refuse(const std::string &why)
{
    throw std::runtime_error(why);
}

// The length counts bytes. The loop takes unsigned char because std::isalnum is undefined for the
// negative values a plain char may hold.
void checkUserCode(const std::string &code)
{
    if (code.empty() || code.size() > 8)
        refuse("el código de usuario tiene de 1 a 8 caracteres: '" + code + "'");
    for (unsigned char c : code)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.')
            refuse("el código de usuario solo lleva letras, cifras, '_', '-' y '.': '" + code
                   + "'");
}

// Serves also as the test that the user exists: grant and revoke call it and drop the hash.
std::string storedHash(Database &db, const std::string &user)
{
    auto rs = db.query("SELECT CLA_HASH FROM ZU_USUAR WHERE COD_USUA = " + db.placeholder(1),
                       {Value(user)});
    if (rs.rows.empty())
        refuse("el usuario " + user + " no existe");
    return rs.rows[0][0].toText();
}

// Writes the hash as given, so a '!' to be kept is the caller's to add. It does not look whether a
// row was hit; callers go through storedHash first, which refuses an unknown user.
void setHash(Database &db, const std::string &user, const std::string &hash)
{
    db.execute("UPDATE ZU_USUAR SET CLA_HASH = " + db.placeholder(1)
                   + " WHERE COD_USUA = " + db.placeholder(2),
               {Value(hash), Value(user)});
}

std::int64_t endSessionsOf(Database &db, const std::string &user)
{
    return db.execute("DELETE FROM ZU_SESIO WHERE COD_USUA = " + db.placeholder(1), {Value(user)});
}

// The codes follow the user in args, so reading starts at index 1 and fewer than two arguments
// means that the list is missing.
std::vector<int> companyCodes(const std::vector<std::string> &args)
{
    if (args.size() < 2)
        refuse("falta la lista de empresas");
    std::vector<int> out;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        size_t used = 0;
        int code = 0;
        try {
            code = std::stoi(a, &used);
        } catch (const std::exception &) {
            used = 0;
        }
        // std::stoi stops at the first character that does not belong to the number and leaves its
        // position in used: '12a' gives 12 with used at 2 against a size of 3, and is refused.
        // When it throws, code is still 0, so an empty argument, whose size equals used, fails on
        // the range.
        if (used != a.size() || code < 1 || code > 32767)
            refuse("'" + a + "' no es un código de empresa");
        out.push_back(code);
    }
    return out;
}

// gmtime_r splits the time in UTC whatever the machine's zone, which is why the offset can be
// fixed text in the format. Epoch 0 gives 1970-01-01T00:00:00+00:00.
std::string utcText(std::int64_t epoch)
{
    const std::time_t t = std::time_t(epoch);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    return buf;
}

// rfind from position 0 looks only at the start of the text. The prefix has seven characters, so
// 'sqlite:/tmp/a.db' gives '/tmp/a.db'.
std::string sqlitePath(const std::string &url, const char *what)
{
    if (url.rfind("sqlite:", 0) != 0)
        refuse(std::string(what)
               + " es para SQLite; para PostgreSQL use pg_dump y pg_restore (véase el README)");
    return url.substr(7);
}

// The count must match exactly: an argument too many is refused like a missing one, not ignored.
void needArgs(const Command &c, size_t n, const char *usage)
{
    if (c.args.size() != n)
        refuse(c.name + " " + usage);
}

} // namespace

std::string superuserSql(Database &db)
{
    if (db.dialect() != Database::Dialect::Postgres)
        return {};
    // The database quotes the role's name itself.
    ResultSet rs = db.query(
        "SELECT format('ALTER ROLE %I SET temp_file_limit = %L;', NOM_ROLE, '1GB') FROM ZU_LECTOR");
    std::string out;
    for (const Row &r : rs.rows)
        out += r[0].toText() + '\n';
    return out;
}

void warnWhereUnbounded(Database &db)
{
    if (db.dialect() != Database::Dialect::Postgres)
        return;
    // As the reader itself sees it: a bound of the role, the database or the cluster counts.
    ReadOnlyLimits limits;
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const ResultSet rs =
        db.queryReadOnly("SELECT current_setting('temp_file_limit') AS LIMITE", limits);
    // PostgreSQL reports -1 for no limit; any other value is a bound and needs no warning.
    if (rs.rows.empty() || rs.rows[0][0].toText() != "-1")
        return;
    spdlog::warn("El rol de lectura {} no tiene límite de archivos temporales (temp_file_limit): "
                 "una consulta de un cliente puede llenar el disco de PostgreSQL. Un superusuario "
                 "debe ejecutar una vez lo que imprime 'dazarova-server admin-sql'",
                 schema::readerLogin(db).role);
}

// These are the names that run compares with; one added here without a branch there ends as an
// unknown command.
const std::vector<std::string> &commandNames()
{
    static const std::vector<std::string> names = {
        "user-add", "user-disable", "user-enable", "user-password", "user-list", "grant",
        "revoke",   "session-list", "session-end", "backup",        "restore",   "admin-sql"};
    return names;
}

void run(const std::string &url, const Command &c,
         const std::function<std::string(const std::string &)> &readPassword, std::ostream &out)
{
    // Both work on the file by its path and return before the common openDatabase below. restore
    // opens the database itself, but only once the file has been restored.
    if (c.name == "backup" || c.name == "restore") {
        needArgs(c, 1, "ARCHIVO");
        const std::string path = sqlitePath(url, c.name.c_str());
        if (c.name == "backup")
            sqlite::backup(path, c.args[0]);
        else {
            sqlite::restore(c.args[0], path);
            // A server still running holds answers of versions the copy may count again.
            auto db = openDatabase(url);
            // Say an answer was kept at version 7 and the copy stands at 5: later writes could
            // bring the table to 7 again, and AnswerCache::find, which compares for equality,
            // would take the old answer for a current one.
            schema::versionsPastEverything(*db);
            schema::analyze(*db);
        }
        out << (c.name == "backup" ? "Copia de seguridad escrita en " : "Restaurada desde ")
            << c.args[0] << '\n';
        return;
    }

    auto db = openDatabase(url);
    auto ph = [&](int i) { return db->placeholder(i); };
    // Stays empty when there is no argument, since reading args[0] would then be undefined.
    const std::string user = c.args.empty() ? std::string() : c.args[0];

    if (c.name == "user-add") {
        needArgs(c, 1, "USUARIO [--type T] [--name NOMBRE]");
        checkUserCode(user);
        if (c.userType.size() != 1 || !std::isalpha(static_cast<unsigned char>(c.userType[0])))
            refuse("el tipo de usuario es una letra");
        // Asked before readPassword, so that nobody types a password for a user that cannot be
        // created.
        if (!db->query("SELECT 1 FROM ZU_USUAR WHERE COD_USUA = " + ph(1), {Value(user)})
                 .rows.empty())
            refuse("el usuario " + user + " ya existe");
        const std::string hash = passwords::hash(readPassword(user));
        db->execute("INSERT INTO ZU_USUAR (COD_USUA, NOM_USUA, TIP_USUA, CLA_HASH) VALUES (" + ph(1)
                        + ", " + ph(2) + ", " + ph(3) + ", " + ph(4) + ")",
                    {Value(user), c.userName.empty() ? Value() : Value(c.userName),
                     Value(c.userType), Value(hash)});
        out << "Usuario " << user << " creado\n";
    } else if (c.name == "user-disable" || c.name == "user-enable") {
        needArgs(c, 1, "USUARIO");
        const std::string hash = storedHash(*db, user);
        const bool disable = c.name == "user-disable";
        // The hash stays behind the mark, so enabling brings back the same password: 'abc' becomes
        // '!abc' and then 'abc' again. The isDisabled tests make both commands repeatable; without
        // them a second disable would add another mark and a second enable would cut a character
        // off the hash.
        if (disable && !passwords::isDisabled(hash))
            setHash(*db, user, "!" + hash);
        if (!disable && passwords::isDisabled(hash))
            setHash(*db, user, hash.substr(1));
        // Runs also for a user who was already disabled, so that repeating the command clears any
        // session left.
        if (disable)
            endSessionsOf(*db, user);
        out << "Usuario " << user << (disable ? " desactivado\n" : " activado\n");
    } else if (c.name == "user-password") {
        needArgs(c, 1, "USUARIO");
        // Read before the new hash replaces the old one: a disabled user gets the new password but
        // stays disabled until user-enable. An unknown user is refused here, before the password
        // is asked for.
        const bool disabled = passwords::isDisabled(storedHash(*db, user));
        const std::string hash = passwords::hash(readPassword(user));
        setHash(*db, user, disabled ? "!" + hash : hash);
        // Whoever knew the old password keeps no session opened with it.
        endSessionsOf(*db, user);
        out << "Contraseña de " << user << " cambiada\n";
    } else if (c.name == "user-list") {
        needArgs(c, 0, "");
        auto rs = db->query("SELECT COD_USUA, TIP_USUA, CLA_HASH, NOM_USUA FROM ZU_USUAR ORDER BY "
                            "COD_USUA");
        for (const Row &r : rs.rows) {
            std::string companies;
            // The codes are joined with commas, as in '1,3'; a user without companies shows '-',
            // so the column is never blank.
            for (int code : SessionStore::companiesOf(*db, r[0].toText()))
                companies += (companies.empty() ? "" : ",") + std::to_string(code);
            out << r[0].toText() << '\t' << r[1].toText() << '\t'
                << (passwords::isDisabled(r[2].toText()) ? "desactivado" : "activo") << '\t'
                << (companies.empty() ? "-" : companies) << '\t'
                << (r[3].isNull() ? "" : r[3].toText()) << '\n';
        }
    } else if (c.name == "grant" || c.name == "revoke") {
        // Called only for its refusal of an unknown user; the hash is not used.
        storedHash(*db, user);
        const std::vector<int> codes = companyCodes(c.args);
        // The codes are granted or revoked together: in '1 2 9', a refusal of company 9 leaves the
        // loop before commit, so the rows added for 1 and 2 are not committed.
        Transaction tx(*db);
        for (int code : codes) {
            // Looked up anew for each code, so a code already granted, or given twice in the list,
            // is not inserted again.
            const bool has = !db->query("SELECT 1 FROM ZU_USEMP WHERE COD_USUA = " + ph(1)
                                            + " AND COD_EMPR = " + ph(2),
                                        {Value(user), Value(std::int64_t(code))})
                                  .rows.empty();
            if (c.name == "grant") {
                // Only grant asks whether the company exists; revoke can still remove the row of a
                // company that is gone.
                if (db->query("SELECT 1 FROM GN_EMPRE WHERE COD_EMPR = " + ph(1),
                              {Value(std::int64_t(code))})
                        .rows.empty())
                    refuse("la empresa " + std::to_string(code) + " no existe");
                if (!has)
                    db->execute("INSERT INTO ZU_USEMP (COD_USUA, COD_EMPR) VALUES (" + ph(1) + ", "
                                    + ph(2) + ")",
                                {Value(user), Value(std::int64_t(code))});
            } else if (has) {
                db->execute("DELETE FROM ZU_USEMP WHERE COD_USUA = " + ph(1)
                                + " AND COD_EMPR = " + ph(2),
                            {Value(user), Value(std::int64_t(code))});
            }
        }
        tx.commit();
        out << "Empresas de " << user << ": ";
        std::string list;
        // Read back after the commit, so the line shows all the companies the user now has, not
        // just those in the command.
        for (int code : SessionStore::companiesOf(*db, user))
            list += (list.empty() ? "" : ",") + std::to_string(code);
        out << (list.empty() ? "ninguna" : list) << '\n';
    } else if (c.name == "session-list") {
        needArgs(c, 0, "");
        auto rs = db->query("SELECT TOK_HASH, COD_USUA, CRE_HORA, VEN_EPOC FROM ZU_SESIO WHERE "
                            "VEN_EPOC >= "
                                + ph(1) + " ORDER BY CRE_HORA, TOK_HASH",
                            {Value(std::int64_t(std::time(nullptr)))});
        // Twelve characters of the token's hash are shown, more than the eight that session-end
        // asks for at least.
        for (const Row &r : rs.rows)
            out << r[0].toText().substr(0, 12) << '\t' << r[1].toText() << '\t'
                << (r[2].is<DateTime>() ? datetime::toText(r[2].as<DateTime>().days)
                                        : r[2].toText())
                << '\t' << utcText(r[3].toInt("VEN_EPOC")) << '\n';
    } else if (c.name == "session-end") {
        std::int64_t ended = 0;
        // With --user the sessions are chosen by their owner, and an id beside it is refused by
        // the count of 0.
        if (!c.sessionUser.empty()) {
            needArgs(c, 0, "--user USUARIO");
            ended = endSessionsOf(*db, c.sessionUser);
        } else {
            needArgs(c, 1, "ID (de session-list) o --user USUARIO");
            const std::string &id = c.args[0];
            if (id.size() < 8 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
                refuse("'" + id + "' no es un identificador de sesión de session-list");
            auto rs = db->query("SELECT TOK_HASH FROM ZU_SESIO");
            std::vector<std::string> hits;
            // An id matches as the start of a hash. Expired sessions, which session-list leaves
            // out, are searched as well.
            for (const Row &r : rs.rows)
                if (r[0].toText().rfind(id, 0) == 0)
                    hits.push_back(r[0].toText());
            // Two matches are refused instead of ending both; no match is no error and prints 0.
            // Past this check hits holds one hash at most.
            if (hits.size() > 1)
                refuse("el identificador " + id + " no es único: dé más caracteres");
            for (const auto &h : hits)
                ended += db->execute("DELETE FROM ZU_SESIO WHERE TOK_HASH = " + ph(1), {Value(h)});
        }
        out << "Sesiones terminadas: " << ended << '\n';
    } else if (c.name == "admin-sql") {
        needArgs(c, 0, "");
        const std::string sql = superuserSql(*db);
        if (sql.empty())
            refuse("admin-sql es para PostgreSQL: SQLite no necesita nada más");
        // The heading is an SQL comment, so the whole output can be fed to psql as it is.
        out << "-- Ejecútese una vez como superusuario de PostgreSQL (psql -U postgres -d "
               "<base>):\n"
            << sql;
    } else {
        refuse("orden desconocida: " + c.name);
    }
}

} // namespace srv::admin
