#pragma once
// What a call to a name that one of the runner's objects lacks tells the user. The engine's own
// error for `Debug.TestRenderPerformance()` names neither the object nor what was meant; each
// namespace object converts to "[object NAME]" (see the start-up code), so the engine's text
// names it, and the runner rewrites that text where it reports the failure:
//
//   TypeError: Property 'TestRenderPerformance' of object [object Debug] is not a function
//   ->  Debug has no command 'TestRenderPerformance'; did you mean 'testRenderPerformance'?

#include <QJSValue>
#include <QString>
#include <QStringList>

#include <vector>

namespace KovaScript {

class CallHints {
public:
    // kind: what the object's members are called in the text ("command", "function").
    void Add(const QString& object, const QString& kind, const QStringList& names);

    // The text for the engine's TypeError from calling a member that one of the objects added
    // lacks; empty for any other thrown value, and for a name the object has.
    QString Describe(const QJSValue& thrown) const;

private:
    struct Object {
        QString name;
        QString kind;
        QStringList names;
    };
    std::vector<Object> m_objects;
};

// The names closest to name by edit distance, ignoring case, in the order given; empty when
// none is within a third of name's length (at least one edit).
QStringList ClosestNames(const QString& name, const QStringList& candidates);

// "Debug has no command 'Xyz'", with "; did you mean 'a'?" (or "'a' or 'b'", "'a', 'b' or 'c'")
// when some names are close.
QString MissingMemberText(const QString& object, const QString& kind, const QString& name,
                          const QStringList& candidates);

} // namespace KovaScript
