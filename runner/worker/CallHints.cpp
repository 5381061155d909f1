/*
 * Rewrites the script engine's error for calling a missing member into a text that names the
 * object and suggests similar names. Objects and their member names are registered first;
 * describing a thrown value then parses the engine's message, looks the object up and ranks its
 * names by edit distance. An empty result means there is nothing better to say than the engine
 * did.
 */
#include "CallHints.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace KovaScript {
namespace {

// Levenshtein distance with two rows: previous[column] is the cost of turning the first row - 1
// characters of from into the first column characters of to. A swapped pair costs two edits, so
// "tset" to "test" is 2.
int EditDistance(const QString& from, const QString& to)
{
    std::vector<int> previous(static_cast<std::size_t>(to.size()) + 1);
    std::vector<int> current(previous.size());
    for (std::size_t column = 0; column < previous.size(); ++column)
        previous[column] = static_cast<int>(column);
    for (int row = 1; row <= from.size(); ++row) {
        current[0] = row;
        for (int column = 1; column <= to.size(); ++column) {
            const int substitution = previous[column - 1] + (from[row - 1] == to[column - 1] ? 0 : 1);
            current[column] = std::min({previous[column] + 1, current[column - 1] + 1, substitution});
        }
        // The finished row moves to previous, so the result is there after the loop, also when
        // from is empty.
        std::swap(previous, current);
    }
    return previous.back();
}

QString Quoted(const QString& name)
{
    return '\'' + name + '\'';
}

} // namespace

QStringList ClosestNames(const QString& name, const QStringList& candidates)
{
    const QString folded = name.toCaseFolded();
    const int furthest = std::max(1, static_cast<int>(name.size()) / 3);
    int best = furthest + 1;
    QStringList closest;
    for (const QString& candidate : candidates) {
        const int distance = EditDistance(folded, candidate.toCaseFolded());
        // A closer candidate discards those collected so far; equally close ones are kept
        // together.
        if (distance < best) {
            best = distance;
            closest.clear();
        }
        if (distance == best)
            closest << candidate;
    }
    return closest;
}

QString MissingMemberText(const QString& object, const QString& kind, const QString& name,
                          const QStringList& candidates)
{
    // The multi-argument arg() replaces in one pass, so a "%1" inside a name stays as it is.
    QString text = QStringLiteral("%1 has no %2 %3").arg(object, kind, Quoted(name));
    const QStringList closest = ClosestNames(name, candidates);
    if (closest.isEmpty())
        return text;
    text += QStringLiteral("; did you mean ");
    for (int index = 0; index < closest.size(); ++index) {
        if (index > 0)
            text += index + 1 == closest.size() ? QStringLiteral(" or ") : QStringLiteral(", ");
        text += Quoted(closest[index]);
    }
    return text + '?';
}

void CallHints::Add(const QString& object, const QString& kind, const QStringList& names)
{
    m_objects.push_back({object, kind, names});
}

QString CallHints::Describe(const QJSValue& thrown) const
{
    if (!thrown.isError() || thrown.property(QStringLiteral("name")).toString() != QLatin1String("TypeError"))
        return QString();
    // The engine's text for calling a member that is not a function; the name may hold anything,
    // the object's text is what its conversion to a string gave.
    static const QRegularExpression notAFunction(
        QStringLiteral("^Property '(.*)' of object \\[object ([^\\]]*)\\] is not a function$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Depends on the engine's exact wording; if that changes, nothing matches and the result is
    // empty.
    const QRegularExpressionMatch match = notAFunction.match(thrown.property(QStringLiteral("message")).toString());
    if (!match.hasMatch())
        return QString();
    const QString name = match.captured(1);
    for (const Object& object : m_objects) {
        // The first object of that name decides. A name it does have, in the same case, was found
        // but is not callable, so no hint is given.
        if (object.name == match.captured(2))
            return object.names.contains(name) ? QString() : MissingMemberText(object.name, object.kind, name, object.names);
    }
    return QString();
}

} // namespace KovaScript
