/*
 * Keeps open PostgreSQL connections per url and runs one prepared statement on them without a
 * thread waiting for each answer. grow() opens a connection and puts it in an epoll set. send()
 * takes an idle one, writes the statement and arms the socket, after which a thread in poll()
 * reads the answer through step(), returns the connection to its idle list and calls the caller's
 * callback. One mutex guards the maps, the idle lists and the state changes, but is not held while
 * talking to the server. grow() must have succeeded for a url before send() can use it.
 */
#include "db/SessionPoller.h"

#include "db/PostgresDatabase.h"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace srv {
namespace {

// grow() prepares the statement under this name on each connection, and send() executes it by the
// same name.
const char *kStatement = "zuv_sesion";

struct ResultGuard
{
    PGresult *res;
    ~ResultGuard() { PQclear(res); }
};

} // namespace

// A link is idle (in its url's list), sending (the sender's alone, until armed) or awaiting its
// answer (the poller's alone). Each is in the epoll set from its opening, armed for one event at
// a time while it awaits; an event for one that does not await is passed over.
enum class SessionPoller::State { Idle, Sending, Awaiting };

// One epoll set per thread, and at least one, since grow() divides by their number. The threads
// themselves start with the first grow().
SessionPoller::SessionPoller(size_t maxLinksPerUrl, size_t threads)
    : m_maxLinks(maxLinksPerUrl)
{
    // The reason is copied before closeAll(), whose close() calls may overwrite errno. The
    // descriptors must be closed here because a constructor that throws gets no destructor call.
    auto fail = [this] {
        const std::string why = std::strerror(errno);
        closeAll();
        throw std::runtime_error("epoll: " + why);
    };
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        fail();
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) {
        m_epolls.push_back(epoll_create1(EPOLL_CLOEXEC));
        // Level-triggered and never read: once written, it ends every poller.
        epoll_event ev {};
        ev.events = EPOLLIN;
        // 0 marks the wake descriptor; poll() takes any other value for a link's id.
        ev.data.u64 = 0;
        if (m_epolls.back() < 0 || epoll_ctl(m_epolls.back(), EPOLL_CTL_ADD, m_wake, &ev) != 0)
            fail();
    }
}

SessionPoller::~SessionPoller()
{
    // Joins the pollers first, so that none still waits on a descriptor being closed.
    stop();
    closeAll();
}

void SessionPoller::closeAll()
{
    for (int fd : m_epolls)
        if (fd >= 0)
            close(fd);
    m_epolls.clear();
    if (m_wake >= 0)
        close(m_wake);
    m_wake = -1;
}

bool SessionPoller::idleAndWell(const Link &link)
{
    // An idle connection has nothing to read unless the server ended it.
    pollfd p {link.fd, POLLIN, 0};
    return PQstatus(link.conn) == CONNECTION_OK && PQtransactionStatus(link.conn) == PQTRANS_IDLE
        && ::poll(&p, 1, 0) == 0;
}

// Call with m_mutex held and the link already out of its idle list, or about to be cleared from
// it: the link is destroyed here. It leaves the epoll set before PQfinish() closes the socket,
// while the descriptor is still its own.
void SessionPoller::retire(Link *link)
{
    epoll_ctl(link->epoll, EPOLL_CTL_DEL, link->fd, nullptr);
    PQfinish(link->conn);
    --m_byUrl[link->url].count;
    m_links.erase(link->id);
}

bool SessionPoller::arm(Link &link, bool add)
{
    // Added unarmed; armed for its answer, and again after each part of it.
    epoll_event ev {};
    // One shot: after an event the socket stays silent until armed again, so no second event
    // arrives while a link is being handled. EPOLLOUT is asked for only with output pending, as a
    // writable socket would otherwise report at once.
    ev.events = EPOLLONESHOT | (add ? 0u : EPOLLIN | (link.flushing ? EPOLLOUT : 0u));
    ev.data.u64 = link.id;
    return epoll_ctl(link.epoll, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, link.fd, &ev) == 0;
}

// False means nothing is under way and `done` will not be called. After true, `done` is called
// later, from a poller's thread or from stop().
bool SessionPoller::send(const std::string &url, const std::vector<Value> &params, Done done)
{
    Link *link = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_byUrl.find(url);
        if (m_stopped || it == m_byUrl.end())
            return false;
        auto &idle = it->second.idle;
        // The most recently returned link is tried first; those found ended are retired on the
        // way.
        while (!idle.empty() && !link) {
            Link *l = idle.back();
            idle.pop_back();
            if (idleAndWell(*l))
                link = l;
            else
                retire(l);
        }
        if (!link)
            return false;
        // This state lets the lock go during the write: poll() and stop() both leave a sending
        // link alone.
        link->state = State::Sending;
    }
    // The socket does not block: the statement goes out now, or its rest as the socket lets it.
    const int flushed =
        PostgresDatabase::sendPrepared(link->conn, kStatement, params) ? PQflush(link->conn) : -1;
    // The answer may arrive the moment the socket is armed, so callback and state are set first,
    // under the lock the poller must take.
    std::lock_guard lock(m_mutex);
    link->flushing = flushed == 1;
    link->outcome.reset();
    link->done = std::move(done);
    link->state = State::Awaiting;
    if (flushed < 0 || m_stopped || !arm(*link, false)) {
        link->done = nullptr;
        retire(link);
        return false;
    }
    return true;
}

// True once link.outcome holds the final answer, false when more must be read. A partial answer is
// kept in the link between events.
bool SessionPoller::step(Link &link, unsigned events)
{
    PGconn *conn = link.conn;
    auto lost = [&] {
        link.outcome = Outcome {};
        link.outcome->lost = true;
        return true;
    };
    if (events & EPOLLOUT) {
        const int flushed = PQflush(conn);
        if (flushed < 0)
            return lost();
        link.flushing = flushed == 1;
    }
    if (!PQconsumeInput(conn))
        return lost();
    // Reads on to the null result that ends the command, since only then is the connection free
    // for another statement. For a normal answer the first pass stores the rows and the second
    // gets null and returns true.
    while (!PQisBusy(conn)) {
        PGresult *res = PQgetResult(conn);
        if (!res)
            return link.outcome ? true : lost();
        const ResultGuard g {res};
        if (link.outcome)
            continue; // the statement gives one result; anything after it is not the answer
        if (PQresultStatus(res) == PGRES_TUPLES_OK) {
            link.outcome = Outcome {};
            // A conversion failure becomes the caller's error instead of escaping the poller's
            // thread.
            try {
                link.outcome->rows = PostgresDatabase::rowsOf(res);
            } catch (const DbError &e) {
                link.outcome->error = e;
            }
        } else if (PQstatus(conn) != CONNECTION_OK) {
            lost();
        } else {
            link.outcome = Outcome {};
            link.outcome->error = PostgresDatabase::errorOf(conn, res);
        }
    }
    return false;
}

void SessionPoller::poll(int epoll)
{
    epoll_event events[32];
    for (;;) {
        const int n = epoll_wait(epoll, events, 32, -1);
        if (n < 0 && errno != EINTR) {
            spdlog::error("Lecturas de sesión: epoll: {}", std::strerror(errno));
            return;
        }
        for (int i = 0; i < n; ++i) {
            // Events left in this batch are dropped; stop() reports their links as lost after the
            // join.
            if (events[i].data.u64 == 0)
                return; // written only by stop()
            Link *link = nullptr;
            {
                // Taken after the sender armed it: what the sender wrote is seen here.
                std::lock_guard lock(m_mutex);
                const auto it = m_links.find(events[i].data.u64);
                if (it == m_links.end() || it->second->state != State::Awaiting)
                    continue;
                link = it->second.get();
            }
            if (!step(*link, events[i].events)) {
                // If the socket cannot be armed again no further event would come, so the caller
                // is told the link is lost.
                if (arm(*link, false))
                    continue;
                link->outcome = Outcome {};
                link->outcome->lost = true;
            }
            // Moved out before the link turns idle, because from then on another thread may take
            // it.
            Done done = std::move(link->done);
            Outcome outcome = std::move(*link->outcome);
            {
                // Its socket is checked again when it is taken.
                std::lock_guard lock(m_mutex);
                link->state = State::Idle;
                link->done = nullptr;
                if (outcome.lost || PQstatus(link->conn) != CONNECTION_OK
                    || PQtransactionStatus(link->conn) != PQTRANS_IDLE)
                    retire(link);
                else
                    m_byUrl[link->url].idle.push_back(link);
            }
            // Called without the lock, so the callback may itself call send(). It runs on the
            // poller's thread and holds up the other links of this set while it lasts.
            done(std::move(outcome));
        }
    }
}

// Opens one more link, blocking while it connects and prepares. Does nothing when stopped or at
// the limit, and throws when the connection fails.
void SessionPoller::grow(const std::string &url, const std::string &sql)
{
    {
        std::lock_guard lock(m_mutex);
        Links &links = m_byUrl[url];
        if (m_stopped || links.count >= m_maxLinks)
            return;
        // The place is reserved before connecting. With a limit of 4 and 3 open, two simultaneous
        // calls open only one: the second sees 4 and returns.
        ++links.count;
        if (m_threads.empty())
            for (int epoll : m_epolls)
                m_threads.emplace_back([this, epoll] { poll(epoll); });
    }
    auto link = std::make_unique<Link>();
    link->url = url;
    {
        std::lock_guard lock(m_mutex);
        link->id = ++m_lastId;
        // Spreads links over the sets in turn: with 2 sets, id 5 goes to set 1 and id 6 to set 0.
        link->epoll = m_epolls[link->id % m_epolls.size()];
    }
    try {
        link->conn = PostgresDatabase::connectServer(url);
        const ResultGuard prepared {PQprepare(link->conn, kStatement, sql.c_str(), 0, nullptr)};
        if (PQresultStatus(prepared.res) != PGRES_COMMAND_OK)
            throw PostgresDatabase::errorOf(link->conn, prepared.res);
        // Only after PQprepare(), which waits for its reply.
        if (PQsetnonblocking(link->conn, 1) != 0)
            throw DbError(DbError::Code::Connection, PQerrorMessage(link->conn));
        link->fd = PQsocket(link->conn);
        if (!arm(*link, true))
            throw DbError(DbError::Code::Connection, std::string("epoll: ") + std::strerror(errno));
    } catch (...) {
        // The link is not yet in m_links, so retire() cannot serve here; the reserved place is
        // given back by hand.
        PQfinish(link->conn);
        std::lock_guard lock(m_mutex);
        --m_byUrl[url].count;
        throw;
    }
    std::lock_guard lock(m_mutex);
    Link *raw = link.get();
    m_links.emplace(raw->id, std::move(link));
    // stop() may have swept the links during the connect, so this one is ended here.
    if (m_stopped)
        retire(raw);
    else
        m_byUrl[url].idle.push_back(raw);
}

// Counts links in use and those still being opened, not just idle ones.
size_t SessionPoller::links(const std::string &url)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_byUrl.find(url);
    return it == m_byUrl.end() ? 0 : it->second.count;
}

// The flag goes up first, so send() and grow() refuse new work and m_threads no longer changes.
// The pollers are joined before links are touched, as they use awaiting links without the lock.
void SessionPoller::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
    }
    const std::uint64_t one = 1;
    if (::write(m_wake, &one, sizeof one) < 0)
        spdlog::warn("Lecturas de sesión: {}", std::strerror(errno));
    for (auto &thread : m_threads)
        thread.join();
    std::vector<Done> awaited;
    {
        std::lock_guard lock(m_mutex);
        // A copy, because retire() erases from m_links.
        std::vector<Link *> all;
        for (auto &[id, link] : m_links)
            all.push_back(link.get());
        for (Link *link : all) {
            if (link->state == State::Sending)
                continue; // its sender finds the poller stopped and ends it
            if (link->state == State::Awaiting)
                awaited.push_back(std::move(link->done));
            retire(link);
        }
        for (auto &[url, links] : m_byUrl)
            links.idle.clear();
    }
    // Outside the lock, as in poll(); each caller still waiting gets a lost outcome.
    for (Done &done : awaited) {
        Outcome outcome;
        outcome.lost = true;
        done(std::move(outcome));
    }
}

} // namespace srv
