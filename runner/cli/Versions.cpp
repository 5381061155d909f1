/*
 * Builds the version text line by line, asking Assimp and the renderer in separate try blocks, so
 * that one failing still leaves the other's line. Either failure clears ok, yet the full text is
 * returned.
 */
#include "Versions.h"

#include "KovaViewer/RuntimeVersions.h"

#include <QtGlobal>

#include <exception>

namespace KovaScript {

VersionText DescribeVersions()
{
    VersionText result;
    result.text = QStringLiteral("kova-script " KOVA_VERSION "\n");
    // qVersion() names the Qt library loaded now, QT_VERSION_STR the headers compiled against; the
    // two can differ.
    result.text += QStringLiteral("Qt %1 (built with %2)\n").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    try {
        result.text += QStringLiteral("Assimp %1\n").arg(QString::fromStdString(KovaViewer::AssimpVersion()));
    } catch (const std::exception& error) {
        result.text += QStringLiteral("Assimp unavailable: %1\n").arg(QString::fromUtf8(error.what()));
        result.ok = false;
    }
    try {
        // Describing the renderer may throw, before any part of its line is added.
        const KovaViewer::RendererDescription renderer = KovaViewer::DescribeRenderer();
        result.text += QStringLiteral("Renderer %1, OpenGL %2\n")
                           .arg(QString::fromStdString(renderer.renderer), QString::fromStdString(renderer.version));
    } catch (const std::exception& error) {
        result.text += QStringLiteral("Renderer unavailable: %1\n").arg(QString::fromUtf8(error.what()));
        result.ok = false;
    }
    return result;
}

} // namespace KovaScript
