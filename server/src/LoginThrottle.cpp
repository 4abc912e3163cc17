#include "LoginThrottle.h"

#include "Log.h"
#include "db/Database.h"

#include <sodium.h>

#include <algorithm>

namespace srv {
namespace {

constexpr const char *kName = "U";
constexpr const char *kAddress = "D";

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Addresses are short; a longer text is no address and is cut, never stored whole.
std::string addressKey(const std::string &peer)
{
    return peer.substr(0, 64);
}

} // namespace

std::string LoginThrottle::address(const std::string &peer)
{
    std::string p = log::clientAddress(peer);
    if (!p.empty() && p.front() == '[') {
        const auto close = p.find(']');
        return close == std::string::npos ? p : p.substr(1, close - 1);
    }
    const auto colon = p.rfind(':');
    if (colon != std::string::npos && p.find(':') == colon)
        return p.substr(0, colon);
    return p;
}

std::string LoginThrottle::nameKey(const std::string &user)
{
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(user.data()),
                       user.size(), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

LoginThrottle::Known LoginThrottle::known(Database &db, const std::string &user,
                                          const std::string &peer) const
{
    const std::int64_t now = nowMs();
    const std::int64_t forget = std::chrono::milliseconds(m_limits.lockFor).count();
    ResultSet rs = db.query("SELECT TIP_CLAV, NUM_FALL, ULT_EPOC FROM ZU_INTEN WHERE (TIP_CLAV = "
                                + db.placeholder(1) + " AND VAL_CLAV = " + db.placeholder(2)
                                + ") OR (TIP_CLAV = " + db.placeholder(3)
                                + " AND VAL_CLAV = " + db.placeholder(4) + ")",
                            {Value(std::string(kName)), Value(nameKey(user)),
                             Value(std::string(kAddress)), Value(addressKey(peer))});
    Known out;
    for (const Row &r : rs.rows) {
        const bool name = r[0].toText() == kName;
        const std::int64_t failures = r[1].toInt("NUM_FALL");
        const std::int64_t last = r[2].toInt("ULT_EPOC");
        if (now - last > forget)
            continue;
        out.userFailed = out.userFailed || name;
        if (failures < (name ? m_limits.lockUserAfter : m_limits.lockPeerAfter))
            continue;
        const auto left =
            std::chrono::ceil<std::chrono::seconds>(std::chrono::milliseconds(last + forget - now));
        out.lockedFor = std::max(out.lockedFor, left);
    }
    return out;
}

std::chrono::milliseconds LoginThrottle::failed(Database &db, const std::string &user,
                                                const std::string &peer) const
{
    const std::int64_t now = nowMs();
    const std::int64_t forget = std::chrono::milliseconds(m_limits.lockFor).count();
    std::int64_t worst = 0;
    Transaction tx(db);
    // What is older than the lock is forgotten: a count starts again from one.
    db.execute("DELETE FROM ZU_INTEN WHERE ULT_EPOC < " + db.placeholder(1), {Value(now - forget)});
    for (const auto &[kind, key] : {std::pair<const char *, std::string> {kName, nameKey(user)},
                                    {kAddress, addressKey(peer)}}) {
        // One statement, so that two instances counting at once both count.
        ResultSet rs = db.query(
            "INSERT INTO ZU_INTEN (TIP_CLAV, VAL_CLAV, NUM_FALL, ULT_EPOC) VALUES ("
                + db.placeholder(1) + ", " + db.placeholder(2) + ", 1, " + db.placeholder(3)
                + ") ON CONFLICT (TIP_CLAV, VAL_CLAV) DO UPDATE SET NUM_FALL = "
                  "ZU_INTEN.NUM_FALL + 1, ULT_EPOC = "
                + db.placeholder(3) + " RETURNING NUM_FALL",
            {Value(std::string(kind)), Value(key), Value(now)});
        if (!rs.rows.empty())
            worst = std::max(worst, rs.rows[0][0].toInt("NUM_FALL"));
    }
    tx.commit();
    const std::int64_t over = worst - m_limits.freeFailures;
    if (over <= 0)
        return std::chrono::milliseconds(0);
    auto delay = m_limits.baseDelay * (1LL << std::min<std::int64_t>(over - 1, 20));
    return std::min(std::chrono::duration_cast<std::chrono::milliseconds>(delay),
                    m_limits.maxDelay);
}

void LoginThrottle::succeeded(Database &db, const std::string &user) const
{
    Transaction tx(db);
    db.execute("DELETE FROM ZU_INTEN WHERE TIP_CLAV = " + db.placeholder(1)
                   + " AND VAL_CLAV = " + db.placeholder(2),
               {Value(std::string(kName)), Value(nameKey(user))});
    tx.commit();
}

} // namespace srv
