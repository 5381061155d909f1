#pragma once
// The order in which Qt's DOM writes an element's attributes.
//
// An element keeps its attributes in a QHash keyed by name, and its writer walks that hash, so
// the order depends on the names, the order they were first set in and the process's hash seed
// (fixed by kova-script, anything in another host). A writer that keeps no DOM gets the same
// order from a hash of its own, filled the way the element fills its own: each name once, in the
// order first set (setting a name again replaces its value and keeps its place). A view repeats
// the same few sequences of names a million times, so each sequence's order is worked out once.
//
//   AttributeOrder order;
//   const std::vector<int>& positions = order.Of(names, count);   // names[positions[0]] first
//
// A writer that gives each distinct name a small id can instead follow an element's sequence one
// name at a time (Then), which costs no key to build or hash, and ask for the order of where it
// ended (Find, or Learn the first time).

#include <QString>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QDomNamedNodeMap;
class QDomAttr;

namespace Kova::DebugScriptCommands {

class AttributeOrder {
public:
    // Positions into `names` (distinct, in the order each was first set) in the order the DOM
    // writes them. The answer stays valid until the next call.
    const std::vector<int>& Of(const QString* names, std::size_t count);

    // A sequence of names, as a state reached from kEmpty one name id at a time.
    static constexpr int kEmpty = 0;
    static constexpr int kUnknown = -1;  // beyond the sequences kept: use Of
    struct Order {
        std::vector<int> positions;
        bool identity = false;  // the names are written in the order they were set
    };
    // The state of the sequence `state` followed by the name `id` (not already in it).
    int Then(int state, int id);
    // The order of the state's sequence, or null while it is not worked out under this seed.
    const Order* Find(int state);
    // Works out the order of the state's sequence, whose names are `names`.
    const Order& Learn(int state, const QString* names, std::size_t count);

private:
    // Orders worked out beyond this many distinct sequences are not kept.
    static constexpr std::size_t kRemembered = 1024;
    static constexpr std::size_t kStates = 4096;

    struct State {
        std::vector<std::pair<int, int>> next;  // name id, state
        Order order;
        bool known = false;
    };

    std::vector<int> Work(const QString* names, std::size_t count);

    std::unordered_map<std::u16string, std::vector<int>> m_orders;
    std::vector<State> m_states{State()};
    uint m_statesSeed = 0;
    std::vector<int> m_unremembered;
    std::u16string m_key;
    uint m_seed = 0;
};

// The attributes of elements of an existing document, each visited once. QDomNamedNodeMap::item(i)
// walks the hash from its start for every index; instead, the names of a map are read that way
// once, and a later map with the same names is read by name in that order, when that order holds
// whatever order the names went in: no two of them share a bucket of the hash, so the hash walks
// them in bucket order.
class AttributeVisitor {
public:
    // The map's attributes in the order the DOM's writer visits them; empty entries are not
    // attributes (the caller declines such a map).
    const std::vector<QDomAttr>& Of(const QDomNamedNodeMap& attributes);

private:
    struct Known {
        std::vector<QString> names;
        bool anyOrder = false;  // no two names in one bucket: the order holds for any filling
    };
    static constexpr std::size_t kRemembered = 16;

    std::vector<Known> m_known;
    std::vector<QDomAttr> m_attributes;
    uint m_seed = 0;
};

} // namespace Kova::DebugScriptCommands
