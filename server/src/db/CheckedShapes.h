#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace srv {

// What the statement check decided for a statement it let through, kept by the statement's
// shape (StatementShape) for the other texts of that shape.
struct ShapeDecision
{
    // Numbers (by their index in the shape) whose value the decision may depend on: another text
    // shares the decision only when it writes these the same.
    std::vector<std::pair<size_t, std::string>> fixedNumbers;
    std::set<std::string> read;
    bool readsClock = false;
    // The ';' token (by its index in the shape) the statement ends at; -1, the end of the text.
    int endsAt = -1;
    // Numbers (by their index, ascending) that the database may take as parameters of the shape:
    // free of the decision, and plain operands of a comparison with a column.
    std::vector<size_t> parameters;
};

// A bounded set of them, by key: the least recently used goes first. For any thread.
class CheckedShapes
{
public:
    explicit CheckedShapes(size_t capacity)
        : m_capacity(capacity)
    {
    }

    std::shared_ptr<const ShapeDecision> find(const std::string &key);
    void keep(const std::string &key, std::shared_ptr<const ShapeDecision> decision);
    size_t size() const;

private:
    using Entry = std::pair<std::string, std::shared_ptr<const ShapeDecision>>;

    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::list<Entry> m_order; // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> m_byKey;
};

} // namespace srv
