#include "report/AttributeOrder.h"

#include <QDomAttr>
#include <QDomNamedNodeMap>
#include <QHash>

#include <algorithm>

namespace Kova::DebugScriptCommands {

namespace {

// The seed a hash made now takes. Read after a hash has been filled, which sets the process's
// seed on first use.
uint CurrentSeed()
{
    return static_cast<uint>(qGlobalQHashSeed());
}

} // namespace

const std::vector<int>& AttributeOrder::Of(const QString* names, std::size_t count)
{
    m_key.clear();
    for (std::size_t index = 0; index < count; ++index) {
        // Each name with its length in front, so that no two sequences make the same key.
        const int size = names[index].size();
        m_key.push_back(static_cast<char16_t>(size & 0xFFFF));
        m_key.push_back(static_cast<char16_t>(size >> 16));
        m_key.append(reinterpret_cast<const char16_t*>(names[index].utf16()), static_cast<std::size_t>(size));
    }
    // A hash made under another seed orders its names otherwise.
    if (!m_orders.empty() && CurrentSeed() != m_seed)
        m_orders.clear();
    const auto found = m_orders.find(m_key);
    if (found != m_orders.end())
        return found->second;

    std::vector<int> positions = Work(names, count);
    m_seed = CurrentSeed();
    if (m_orders.size() >= kRemembered) {
        m_unremembered = std::move(positions);
        return m_unremembered;
    }
    return m_orders.emplace(m_key, std::move(positions)).first->second;
}

int AttributeOrder::Then(int state, int id)
{
    if (state == kUnknown)
        return kUnknown;
    for (const auto& [name, next] : m_states[static_cast<std::size_t>(state)].next) {
        if (name == id)
            return next;
    }
    if (m_states.size() >= kStates)
        return kUnknown;
    const int next = static_cast<int>(m_states.size());
    m_states[static_cast<std::size_t>(state)].next.emplace_back(id, next);
    m_states.emplace_back();
    return next;
}

const AttributeOrder::Order* AttributeOrder::Find(int state)
{
    // A hash made under another seed orders its names otherwise.
    if (CurrentSeed() != m_statesSeed) {
        for (State& each : m_states)
            each.known = false;
        m_statesSeed = CurrentSeed();
        return nullptr;
    }
    const State& found = m_states[static_cast<std::size_t>(state)];
    return found.known ? &found.order : nullptr;
}

const AttributeOrder::Order& AttributeOrder::Learn(int state, const QString* names, std::size_t count)
{
    State& learnt = m_states[static_cast<std::size_t>(state)];
    learnt.order.positions = Work(names, count);
    learnt.order.identity = learnt.order.positions.size() == count;
    for (std::size_t index = 0; index < count && learnt.order.identity; ++index)
        learnt.order.identity = learnt.order.positions[index] == static_cast<int>(index);
    learnt.known = true;
    return learnt.order;
}

std::vector<int> AttributeOrder::Work(const QString* names, std::size_t count)
{
    QHash<QString, int> hash;
    for (std::size_t index = 0; index < count; ++index)
        hash.insert(names[index], static_cast<int>(index));
    std::vector<int> positions;
    positions.reserve(count);
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
        positions.push_back(it.value());
    return positions;
}

const std::vector<QDomAttr>& AttributeVisitor::Of(const QDomNamedNodeMap& attributes)
{
    m_attributes.clear();
    const int count = attributes.length();
    if (count == 0)
        return m_attributes;
    if (CurrentSeed() != m_seed)
        m_known.clear();

    for (const Known& known : m_known) {
        if (!known.anyOrder || known.names.size() != static_cast<std::size_t>(count))
            continue;
        for (const QString& name : known.names) {
            QDomAttr attribute = attributes.namedItem(name).toAttr();
            if (attribute.isNull())
                break;
            m_attributes.push_back(std::move(attribute));
        }
        if (m_attributes.size() == known.names.size())
            return m_attributes;
        m_attributes.clear();
    }

    // Names not met before: walked index by index, and remembered.
    Known known;
    for (int index = 0; index < count; ++index) {
        m_attributes.push_back(attributes.item(index).toAttr());
        known.names.push_back(m_attributes.back().isNull() ? QString() : m_attributes.back().name());
    }
    QHash<QString, int> hash;
    for (int index = 0; index < count; ++index)
        hash.insert(known.names[static_cast<std::size_t>(index)], index);
    m_seed = CurrentSeed();
    // The map was filled with these names only, one insertion each, so it has as many buckets as
    // this hash. Where each name has a bucket of its own and the walk met them in bucket order,
    // any map of the same names walks them in this order.
    const uint buckets = static_cast<uint>(hash.capacity());
    known.anyOrder = hash.size() == count && buckets > 0;
    uint previous = 0;
    for (int index = 0; index < count && known.anyOrder; ++index) {
        const uint bucket = qHash(known.names[static_cast<std::size_t>(index)], m_seed) % buckets;
        known.anyOrder = index == 0 || bucket > previous;
        previous = bucket;
    }
    if (known.anyOrder) {
        if (m_known.size() >= kRemembered)
            m_known.erase(m_known.begin());
        m_known.push_back(std::move(known));
    }
    return m_attributes;
}

} // namespace Kova::DebugScriptCommands
