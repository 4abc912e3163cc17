#pragma once

#include "Errors.h"
#include "db/Database.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct pg_conn PGconn;

namespace srv {

// One fixed statement of the server's own on PostgreSQL, read without a thread that waits for
// its answer: the caller sends it on an idle connection and goes on, and a poller thread takes
// each answer as it arrives and hands it to the caller's completion. A call that only needs that
// answer (a kept answer's session and versions) is then finished without a worker, and the
// thread that sent it never waits on the network. Connections are opened by a thread that may
// block (grow), never by the sender.
class SessionPoller
{
public:
    struct Outcome
    {
        ResultSet rows;
        std::optional<DbError> error; // the statement's own error
        // The connection broke before an answer came: the statement may not have run at all.
        bool lost = false;
    };
    using Done = std::function<void(Outcome)>;

    // threads: pollers, each with a share of the connections, so that answers arriving together
    // are finished side by side.
    SessionPoller(size_t maxLinksPerUrl, size_t threads);
    ~SessionPoller(); // stop()
    SessionPoller(const SessionPoller &) = delete;
    SessionPoller &operator=(const SessionPoller &) = delete;

    // Sends url's statement with params on an idle connection and returns; done runs once, later,
    // on a poller thread, and must not throw. False, and done never runs, when no connection of
    // url is idle and well.
    bool send(const std::string &url, const std::vector<Value> &params, Done done);
    // One more connection of url for sql (all of url's connections read the same one), opened
    // and prepared on the calling thread, unless url has its bound. Throws DbError.
    void grow(const std::string &url, const std::string &sql);
    // Connections of url, idle or busy.
    size_t links(const std::string &url);
    // Ends the pollers and the connections; answers still awaited end as lost, on this thread.
    void stop();

private:
    enum class State;
    struct Link
    {
        std::uint64_t id = 0; // what its events carry: one retired meanwhile is found gone
        std::string url;
        PGconn *conn = nullptr;
        int fd = -1;
        int epoll = -1;
        State state {};
        bool flushing = false; // part of the statement still to go out
        Done done;
        std::optional<Outcome> outcome;
    };
    struct Links
    {
        size_t count = 0; // open or being opened
        std::vector<Link *> idle;
    };
    void poll(int epoll);
    // Reads what arrived for a link that awaits an answer; true once the answer is whole.
    bool step(Link &link, unsigned events);
    bool arm(Link &link, bool add);
    void retire(Link *link); // with m_mutex held
    static bool idleAndWell(const Link &link);
    void closeAll();

    const size_t m_maxLinks;
    std::mutex m_mutex;
    std::map<std::string, Links> m_byUrl;
    std::map<std::uint64_t, std::unique_ptr<Link>> m_links;
    std::uint64_t m_lastId = 0;
    std::vector<int> m_epolls; // one a thread; a link is in the one of its id
    int m_wake = -1;           // eventfd that ends every poll()
    bool m_stopped = false;
    std::vector<std::thread> m_threads; // started with the first connection
};

} // namespace srv
