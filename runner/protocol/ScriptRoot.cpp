/*
 * Finds the folder that results are named from by comparing paths as text, so both sides of a
 * comparison must first be made absolute and clean. A given root is accepted only if each script
 * file lies strictly below it. Without one, the current folder is tried first, and the files' own
 * folders are narrowed to a common one only when that fails.
 */
#include "ScriptRoot.h"

#include <QDir>

namespace KovaScript {
namespace {

QString AbsoluteClean(const QString& path, const QString& currentFolder)
{
    // absoluteFilePath leaves an absolute path alone and does not remove "..", hence the cleaning
    // afterwards.
    return QDir::cleanPath(QDir(currentFolder).absoluteFilePath(path));
}

// Whether `path` lies below `folder` (not the folder itself); both absolute and clean.
bool IsBelow(const QString& path, const QString& folder)
{
    // The added '/' keeps "/a/bc" from counting as below "/a/b". The size test matters when the
    // folder is "/", which starts with itself.
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) &&
           path.size() > folder.size();
}

// The deepest folder that holds both, by whole names ("/a/bc" and "/a/b" share "/a").
QString CommonFolder(const QString& first, const QString& second)
{
    const QStringList a = first.split(QLatin1Char('/'));
    const QStringList b = second.split(QLatin1Char('/'));
    int shared = 0;
    while (shared < a.size() && shared < b.size() && a.at(shared) == b.at(shared))
        ++shared;
    const QString common = QStringList(a.mid(0, shared)).join(QLatin1Char('/'));
    // Paths that share only the empty piece before the first '/' join to an empty text, which
    // stands for "/".
    return common.isEmpty() ? QStringLiteral("/") : common;
}

QString FolderOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // For "/x.js" the slash is at 0, and left(0) would give an empty folder.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QString ResolveRoot(const QString& givenRoot, const std::vector<ScriptSource>& scripts, const QString& currentFolder)
{
    const QString current = QDir::cleanPath(currentFolder);
    std::vector<QString> files;
    for (const ScriptSource& script : scripts)
        if (!script.path.isEmpty())
            files.push_back(AbsoluteClean(script.path, current));

    if (!givenRoot.isEmpty()) {
        const QString root = AbsoluteClean(givenRoot, current);
        for (const ScriptSource& script : scripts)
            if (!script.path.isEmpty() && !IsBelow(AbsoluteClean(script.path, current), root))
                throw UsageError(QStringLiteral("script '%1' is not inside the root folder '%2' (--root), under "
                                                "which its results are named")
                                     .arg(script.path, givenRoot)
                                     .toStdString());
        return root;
    }

    bool allInCurrent = true;
    for (const QString& file : files)
        allInCurrent = allInCurrent && IsBelow(file, current);
    if (allInCurrent)
        return current;
    // There is a first file here: with none, allInCurrent stays true and the current folder was
    // returned.
    QString root = FolderOf(files.front());
    for (const QString& file : files)
        root = CommonFolder(root, FolderOf(file));
    return root;
}

} // namespace KovaScript
