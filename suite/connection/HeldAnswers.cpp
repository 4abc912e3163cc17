/*
 * Pairs a map from request to answer with a list of the same keys in order of use. Each entry
 * keeps its own position in that list, so a lookup can move it and a removal can unlink it without
 * a search. The byte total changes with every entry stored or dropped.
 */
#include "HeldAnswers.h"

#include <data/ColumnStore.h>

namespace {
qsizetype bytesOf(const data::DataPacket &packet)
{
    if (packet.columns)
        return packet.columns->approximateBytes();
    // A variant row: the list and a variant per value, text and all.
    return (packet.rows.size() + 1) * (packet.fields.size() + 1) * qsizetype(sizeof(QVariant) + 16);
}
} // namespace

HeldAnswers::HeldAnswers(qsizetype maxBytes, size_t maxAnswers)
    : m_maxBytes(maxBytes)
    , m_maxAnswers(maxAnswers)
{
}

const HeldAnswers::Answer *HeldAnswers::find(const std::string &request)
{
    auto it = m_entries.find(request);
    if (it == m_entries.end())
        return nullptr;
    // Splicing relinks the node without copying, so the position stored in the entry stays valid.
    m_order.splice(m_order.end(), m_order, it->second.order);
    return &it->second.answer;
}

void HeldAnswers::keep(const std::string &request, std::string tag, const data::DataPacket &packet)
{
    auto it = m_entries.find(request);
    if (it != m_entries.end())
        drop(it);
    const qsizetype bytes = bytesOf(packet);
    // An answer over a quarter of the limit (32 MiB of the default 128) is not held, yet the
    // previous one for this request is already gone.
    if (tag.empty() || bytes > m_maxBytes / 4)
        return;
    m_order.push_back(request);
    m_entries.emplace(request, Entry {{std::move(tag), packet}, bytes, std::prev(m_order.end())});
    m_bytes += bytes;
    while (!m_order.empty() && (m_bytes > m_maxBytes || m_entries.size() > m_maxAnswers))
        drop(m_entries.find(m_order.front()));
}

void HeldAnswers::clear()
{
    m_entries.clear();
    m_order.clear();
    m_bytes = 0;
}

void HeldAnswers::drop(std::unordered_map<std::string, Entry>::iterator it)
{
    m_bytes -= it->second.bytes;
    m_order.erase(it->second.order);
    m_entries.erase(it);
}
