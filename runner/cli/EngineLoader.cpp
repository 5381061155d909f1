/*
 * Loads the script engine's shared library on the first call and hands out its table of entry
 * points, the same one on later calls.
 */
#include "Engine.h"

#include "Fatal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <dlfcn.h>

namespace KovaScript {

const EngineEntryPoints& ScriptEngine()
{
    // Opened once and never closed: the engine's code runs until the process exits.
    static const EngineEntryPoints* const entryPoints = [] {
        // Starts from the executable's folder, so the current folder does not matter; the
        // QCoreApplication must exist by now. If this initializer throws, the next call tries
        // again.
        const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                             QStringLiteral("/" KOVA_ENGINE_FOLDER_FROM_EXECUTABLE "/" KOVA_ENGINE_FILE_NAME));
        // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle
        // of a run.
        void* const library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            throw Fatal(QStringLiteral("cannot load the script engine '%1': %2")
                            .arg(path, QString::fromLocal8Bit(dlerror()))
                            .toStdString());
        using Lookup = const EngineEntryPoints* (*)();
        const auto lookup = reinterpret_cast<Lookup>(dlsym(library, "KovaScriptEngineEntryPoints"));
        if (lookup == nullptr)
            throw Fatal(QStringLiteral("cannot load the script engine '%1': it has no entry points").arg(path).toStdString());
        return lookup();
    }();
    return *entryPoints;
}

} // namespace KovaScript
