#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace srv {

// The names of one connection's prepared statements by their text, the least recently used given
// up beyond a bound. Bookkeeping only: the caller prepares and closes them on the connection.
class PreparedNames
{
public:
    PreparedNames(std::string prefix, std::size_t capacity);

    // The name `text` is prepared under, made the most recent; empty if it is not.
    std::string find(const std::string &text);
    // A name never handed out before on this connection, for `text` once it is prepared.
    std::string nextName();
    // `text` is prepared as `name`. Beyond the bound the least recent goes to closing().
    void add(const std::string &text, const std::string &name);
    // `text` is no longer to be used (its answer's shape changed): its name goes to closing().
    void forget(const std::string &text);
    // Names to close on the connection before the next statement; the caller takes them.
    std::vector<std::string> takeClosing();
    // Whether text came before (and was not prepared since); it is noted as come now. Only the
    // last few texts are remembered, by a hash: a mistaken answer costs a preparation.
    bool seenBefore(const std::string &text);
    // The connection is gone, and its statements with it.
    void clear();
    std::size_t size() const { return m_byText.size(); }

private:
    using Order = std::list<std::pair<std::string, std::string>>; // text, name; most recent first
    std::string m_prefix;
    std::size_t m_capacity;
    std::size_t m_made = 0;
    Order m_order;
    std::unordered_map<std::string, Order::iterator> m_byText;
    std::vector<std::string> m_closing;
    std::unordered_set<std::size_t> m_seen; // hashes of texts come once
    std::deque<std::size_t> m_seenOrder;    // the same, oldest first
};

} // namespace srv
