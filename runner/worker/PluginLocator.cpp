/*
 * Builds the absolute paths where the default plug-in may lie, starting from the running
 * executable's own folder; it does not check that a file exists there.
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
    if (executable.isEmpty())
        return candidates;
    const QDir directory = QFileInfo(executable).absoluteDir();
    const QString fileName = QString::fromLatin1(DefaultPluginFileName);
    candidates << QDir::cleanPath(directory.filePath(fileName));
    candidates << QDir::cleanPath(directory.filePath(QStringLiteral(KOVA_PLUGIN_FOLDER_FROM_EXECUTABLE "/") + fileName));
    // Both paths come out equal when the folder macro names the executable's own folder, as "."
    // would.
    candidates.removeDuplicates();
    return candidates;
}

} // namespace KovaScript
