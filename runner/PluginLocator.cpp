/*
 * Builds the list of paths where the default plug-in may lie, without checking that any exists.
 */
#include "PluginLocator.h"

#include <QDir>
#include <QFileInfo>

namespace KovaScript {

const char* const DefaultPluginFileName = "libKovaDebugScriptStrongCommands.so";

QStringList DefaultPluginCandidates()
{
    QStringList candidates;
    // /proc/self/exe names the real file even when kova-script was started through a link.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // Empty when the link cannot be resolved; the paths relative to the executable are then left
    // out.
    if (!executable.isEmpty()) {
        const QDir directory = QFileInfo(executable).absoluteDir();
        candidates << QDir::cleanPath(directory.filePath(QString::fromLatin1(DefaultPluginFileName)));
        // From /opt/kova/bin this gives a path in /opt/kova/lib.
        candidates << QDir::cleanPath(directory.filePath(QStringLiteral("../lib/") + DefaultPluginFileName));
    }
#ifdef KOVA_BUILD_TREE_PLUGIN
    candidates << QStringLiteral(KOVA_BUILD_TREE_PLUGIN);
#endif
    // Keeps the first of equal paths, so the order stands.
    candidates.removeDuplicates();
    return candidates;
}

} // namespace KovaScript
