#include "HeldAnswers.h"

HeldAnswers::HeldAnswers(qsizetype maxValues, size_t maxAnswers)
    : m_maxValues(maxValues)
    , m_maxAnswers(maxAnswers)
{
}

const HeldAnswers::Answer *HeldAnswers::find(const std::string &request)
{
    auto it = m_entries.find(request);
    if (it == m_entries.end())
        return nullptr;
    m_order.splice(m_order.end(), m_order, it->second.order);
    return &it->second.answer;
}

void HeldAnswers::keep(const std::string &request, std::string tag, const data::DataPacket &packet)
{
    auto it = m_entries.find(request);
    if (it != m_entries.end())
        drop(it);
    const qsizetype values = (packet.rows.size() + 1) * (packet.fields.size() + 1);
    if (tag.empty() || values > m_maxValues / 4)
        return;
    m_order.push_back(request);
    m_entries.emplace(request, Entry {{std::move(tag), packet}, values, std::prev(m_order.end())});
    m_values += values;
    while (!m_order.empty() && (m_values > m_maxValues || m_entries.size() > m_maxAnswers))
        drop(m_entries.find(m_order.front()));
}

void HeldAnswers::clear()
{
    m_entries.clear();
    m_order.clear();
    m_values = 0;
}

void HeldAnswers::drop(std::unordered_map<std::string, Entry>::iterator it)
{
    m_values -= it->second.values;
    m_order.erase(it->second.order);
    m_entries.erase(it);
}
