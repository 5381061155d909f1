#pragma once
// kova.config.json: the options a whole suite shares, kept with the suite.
//
//   {
//     "scene": "scenes/part.obj", "size": "800x600", "timeout": 120, "retries": 1,
//     "image": {"threshold": 0.2, "maxDiffPixels": 10},
//     "reporters": ["list", "json=results/run.json"],
//     "projects": [{"name": "small", "size": "320x240"}, {"name": "large", "size": "1920x1080"}]
//   }
//
// Each key stands for the command-line option of the same meaning, and is turned into it, so that
// the file's settings come before the command line's (which win) and reach workers as every
// other option does. Relative paths are taken from the file's folder.

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace KovaScript {

extern const char* const kConfigFileName; // "kova.config.json"

// The nearest kova.config.json in `folder` or a folder above it; empty when there is none.
QString FindConfigFile(const QString& folder);

// The settings of one level of the file, in the file's order: each key with the option
// arguments it stands for ("timeout": 120 -> {"--timeout", "120"}).
using ConfigSettings = std::vector<std::pair<QString, QStringList>>;

struct ConfigProject {
    QString name;
    ConfigSettings settings;
};

struct ConfigFile {
    QString path;
    ConfigSettings settings;
    std::vector<ConfigProject> projects;
};

// Reads and checks the file; throws UsageError naming the file, and the key with what it
// expects ("kova.config.json: key 'timeout': expected a whole number, got \"60\"").
ConfigFile ReadConfigFile(const QString& path);

} // namespace KovaScript
