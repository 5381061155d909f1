/*
 * Finds, reads and checks the config file and turns its settings into command-line arguments.
 * FindConfigFile climbs the folders; ReadConfigFile hands the path to a ConfigReader, whose Read
 * parses the JSON and calls Settings for the top level and then once for each project. Settings
 * looks up a converter for each key, which checks the value's type and returns the option with its
 * text. The first problem ends the reading with a UsageError that names the file, so a caller
 * never gets a half-read configuration.
 */
#include "ConfigFile.h"

#include "Options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace KovaScript {

const char* const kConfigFileName = "kova.config.json";

namespace {

// A config file larger than this is not one.
constexpr qint64 kMaxConfigBytes = 1 << 20;

// Words a value for the "got ..." end of an error message. Arrays and objects are only named,
// which keeps the message short. A key that is absent gives an undefined value, which ends in the
// default case as "nothing".
QString Described(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::String: return QStringLiteral("the string \"%1\"").arg(value.toString());
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    default: return QStringLiteral("nothing");
    }
}

// Holds the file's path, for messages, and its folder, from which relative paths are resolved. The
// converters share one signature, key and value to text, so that Settings can keep them in a
// table. The key is passed along only to be named in errors.
class ConfigReader {
public:
    explicit ConfigReader(QString path) : m_path(std::move(path)), m_folder(QFileInfo(m_path).absolutePath()) {}

    // Marked as not returning, so the checks that call it need no else: the code after them can
    // rely on the value's type.
    [[noreturn]] void Fail(const QString& key, const QString& expected, const QJsonValue& value) const
    {
        throw UsageError(
            QStringLiteral("%1: key '%2': expected %3, got %4").arg(m_path, key, expected, Described(value)).toStdString());
    }

    // The base of the text converters. It refuses an empty string too, so that a path or a name
    // built on it is never blank.
    QString Text(const QString& key, const QJsonValue& value) const
    {
        if (!value.isString() || value.toString().isEmpty())
            Fail(key, QStringLiteral("a string that is not empty"), value);
        return value.toString();
    }

    // An absolute path stays as it is, apart from cleaning. With the file in /suite/conf,
    // "../part.obj" becomes /suite/part.obj, whatever the current folder is.
    QString Path(const QString& key, const QJsonValue& value) const
    {
        return QDir::cleanPath(QDir(m_folder).absoluteFilePath(Text(key, value)));
    }

    // JSON has only one number type, so wholeness is tested by value: 120 and 120.0 both give
    // "120", while 1.5 and "120" in quotes are refused. The bound of 1e15 lies below 2^53, so
    // whole numbers up to it are exact in a double and the cast cannot overflow.
    QString WholeNumber(const QString& key, const QJsonValue& value) const
    {
        const double number = value.toDouble();
        if (!value.isDouble() || std::floor(number) != number || std::fabs(number) > 1e15)
            Fail(key, QStringLiteral("a whole number"), value);
        return QString::number(static_cast<long long>(number));
    }

    // Seventeen significant digits are enough to read back the same double. The text can look odd
    // for it: 0.2 is passed on as 0.20000000000000001.
    QString Number(const QString& key, const QJsonValue& value) const
    {
        if (!value.isDouble())
            Fail(key, QStringLiteral("a number"), value);
        return QString::number(value.toDouble(), 'g', 17);
    }

    // NAME or NAME=FILE, FILE from the file's folder.
    QString Reporter(const QString& key, const QJsonValue& value) const
    {
        const QString text = Text(key, value);
        const int equals = text.indexOf('=');
        // Without a file part, as in "list" or "json=", the text goes on unchanged. Otherwise only
        // the first equals sign splits, so a file name may contain more of them: in /suite,
        // "json=out/a=b.json" becomes "json=/suite/out/a=b.json".
        if (equals < 0 || equals + 1 == text.size())
            return text;
        return text.left(equals + 1) + QDir::cleanPath(QDir(m_folder).absoluteFilePath(text.mid(equals + 1)));
    }

    // Converts one level of the file. The prefix is put before keys in messages and in the stored
    // settings, such as "projects[0]." for the first project; the lookup uses the bare key. The
    // flag decides which of the two structural keys, "projects" or "name", is allowed.
    ConfigSettings Settings(const QJsonObject& object, const QString& prefix, bool topLevel) const
    {
        using Convert = std::function<QStringList(const QString& key, const QJsonValue&)>;
        // Makes a table entry for the common case of one key, one option and one value. It binds
        // the option's name to the member function that checks and converts the value.
        const auto option = [](const char* name, QString (ConfigReader::*convert)(const QString&, const QJsonValue&) const,
                               const ConfigReader* reader) {
            return Convert([name, convert, reader](const QString& key, const QJsonValue& value) {
                return QStringList{QString::fromLatin1(name), (reader->*convert)(key, value)};
            });
        };
        // To add a setting, add its key here; the list of known keys in the error below is made
        // from this table. The entries hold a pointer to this reader, which is fine because the
        // table lives only as long as the call.
        const std::map<QString, Convert> keys = {
            {"scene", option("--scene", &ConfigReader::Path, this)},
            {"size", option("--size", &ConfigReader::Text, this)},
            {"timeout", option("--timeout", &ConfigReader::WholeNumber, this)},
            {"loadTimeout", option("--load-timeout", &ConfigReader::WholeNumber, this)},
            {"loadMemoryLimit", option("--load-memory-limit", &ConfigReader::WholeNumber, this)},
            {"memoryLimit", option("--memory-limit", &ConfigReader::WholeNumber, this)},
            {"jobs", option("--jobs", &ConfigReader::WholeNumber, this)},
            {"retries", option("--retries", &ConfigReader::WholeNumber, this)},
            {"output", option("--output", &ConfigReader::Path, this)},
            {"snapshotPathTemplate",
             [this](const QString& key, const QJsonValue& value) {
                 // A template that starts with a folder of its own is taken from the file's folder.
                 const QString text = Text(key, value);
                 // A relative template such as "shots/a" is joined to the config file's folder.
                 // One that begins with a brace is left alone, since its start is known only once
                 // the placeholder is filled in.
                 const bool anchored = text.startsWith('/') || text.startsWith('{');
                 return QStringList{QStringLiteral("--snapshot-path-template"),
                                    anchored ? text : QDir(m_folder).filePath(text)};
             }},
            {"image", [this](const QString& key, const QJsonValue& value) { return Image(key, value); }},
            {"performance", [this](const QString& key, const QJsonValue& value) { return Performance(key, value); }},
            {"reporters",
             [this](const QString& key, const QJsonValue& value) {
                 // Each item becomes its own option with its own value. A wrong item is named by
                 // its position, as in "reporters[1]". An empty array is accepted and gives no
                 // arguments.
                 if (!value.isArray())
                     Fail(key, QStringLiteral("an array of \"NAME\" or \"NAME=FILE\""), value);
                 QStringList arguments;
                 const QJsonArray items = value.toArray();
                 for (int index = 0; index < items.size(); ++index)
                     arguments << QStringLiteral("--reporter")
                               << Reporter(QStringLiteral("%1[%2]").arg(key).arg(index), items[index]);
                 return arguments;
             }},
        };
        ConfigSettings settings;
        for (auto entry = object.begin(); entry != object.end(); ++entry) {
            const QString key = prefix + entry.key();
            // These two keys are read by Read itself, so they are passed over here. At the wrong
            // level, "projects" inside a project or "name" at the top, they fall through to the
            // unknown-key error.
            if (entry.key() == QLatin1String("projects") && topLevel)
                continue;
            if (entry.key() == QLatin1String("name") && !topLevel)
                continue;
            const auto found = keys.find(entry.key());
            if (found == keys.end()) {
                // The structural key of this level is not in the table, so it is added by hand;
                // sorting then puts it in its place among the others.
                QStringList known;
                for (const auto& pair : keys)
                    known << pair.first;
                known << (topLevel ? QStringLiteral("projects") : QStringLiteral("name"));
                known.sort();
                throw UsageError(QStringLiteral("%1: unknown key '%2'; the keys are %3")
                                     .arg(m_path, key, known.join(", "))
                                     .toStdString());
            }
            settings.push_back({key, found->second(key, entry.value())});
        }
        return settings;
    }

    // One object spreads into several options: a threshold and a maxDiffPixels give two options
    // with their values. Keys that are absent add nothing. A misspelt key is an error instead of
    // being ignored, so a limit cannot silently fail to apply.
    QStringList Image(const QString& key, const QJsonValue& value) const
    {
        if (!value.isObject())
            Fail(key, QStringLiteral("an object of threshold, maxDiffPixels, maxDiffPixelRatio and includeAA"), value);
        const QJsonObject image = value.toObject();
        QStringList arguments;
        for (auto entry = image.begin(); entry != image.end(); ++entry) {
            const QString name = key + "." + entry.key();
            if (entry.key() == QLatin1String("threshold")) {
                arguments << QStringLiteral("--image-threshold") << Number(name, entry.value());
            } else if (entry.key() == QLatin1String("maxDiffPixelRatio")) {
                arguments << QStringLiteral("--image-max-diff-pixel-ratio") << Number(name, entry.value());
            } else if (entry.key() == QLatin1String("maxDiffPixels")) {
                arguments << QStringLiteral("--image-max-diff-pixels") << WholeNumber(name, entry.value());
            } else if (entry.key() == QLatin1String("includeAA")) {
                if (!entry.value().isBool())
                    Fail(name, QStringLiteral("true or false"), entry.value());
                // Option and value are joined into one argument here, unlike the pairs above.
                arguments << QStringLiteral("--image-include-aa=%1").arg(entry.value().toBool() ? "true" : "false");
            } else {
                throw UsageError(QStringLiteral("%1: unknown key '%2'; the keys of '%3' are threshold, maxDiffPixels, "
                                                "maxDiffPixelRatio and includeAA")
                                     .arg(m_path, name, key)
                                     .toStdString());
            }
        }
        return arguments;
    }

    // Works like Image, for a single key. A wrong value is reported under the full name
    // "performance.maxSlowdown".
    QStringList Performance(const QString& key, const QJsonValue& value) const
    {
        if (!value.isObject())
            Fail(key, QStringLiteral("an object of maxSlowdown"), value);
        const QJsonObject performance = value.toObject();
        QStringList arguments;
        for (auto entry = performance.begin(); entry != performance.end(); ++entry) {
            const QString name = key + "." + entry.key();
            if (entry.key() != QLatin1String("maxSlowdown"))
                throw UsageError(QStringLiteral("%1: unknown key '%2'; the key of '%3' is maxSlowdown")
                                     .arg(m_path, name, key)
                                     .toStdString());
            arguments << QStringLiteral("--performance-max-slowdown") << Number(name, entry.value());
        }
        return arguments;
    }

    ConfigFile Read() const
    {
        QFile file(m_path);
        // The folder test gives such a path a clear cause of its own in place of the system's
        // error text.
        if (QFileInfo(m_path).isDir() || !file.open(QIODevice::ReadOnly))
            throw UsageError(QStringLiteral("cannot read config file '%1': %2")
                                 .arg(m_path, QFileInfo(m_path).isDir() ? QStringLiteral("it is a folder") : file.errorString())
                                 .toStdString());
        // Asks for one byte more than allowed: getting it proves the file too large without
        // loading all of it.
        const QByteArray bytes = file.read(kMaxConfigBytes + 1);
        if (bytes.size() > kMaxConfigBytes)
            throw UsageError(QStringLiteral("%1: larger than %2 bytes").arg(m_path).arg(kMaxConfigBytes).toStdString());
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            throw UsageError(QStringLiteral("%1: not valid JSON: %2 at byte %3")
                                 .arg(m_path, error.errorString())
                                 .arg(error.offset)
                                 .toStdString());
        if (!document.isObject())
            throw UsageError(QStringLiteral("%1: expected an object of settings").arg(m_path).toStdString());
        const QJsonObject root = document.object();
        // The top level is converted before the projects are looked at, so its errors are reported
        // first.
        ConfigFile config{m_path, Settings(root, QString(), true), {}};
        // Tests for the key, not the value: a file without "projects" is complete here, while
        // "projects": null goes on and is refused as not being an array.
        if (!root.contains(QLatin1String("projects")))
            return config;
        const QJsonValue projects = root.value(QLatin1String("projects"));
        const QString expected = QStringLiteral("an array of objects, each with a \"name\"");
        if (!projects.isArray())
            Fail(QStringLiteral("projects"), expected, projects);
        const QJsonArray items = projects.toArray();
        for (int index = 0; index < items.size(); ++index) {
            const QString key = QStringLiteral("projects[%1]").arg(index);
            if (!items[index].isObject())
                Fail(key, expected, items[index]);
            const QJsonObject project = items[index].toObject();
            // A project without a name gives an undefined value, so Text refuses it with "got
            // nothing".
            const QString name = Text(key + ".name", project.value(QLatin1String("name")));
            // It names the project's results folder and stands in "[NAME] SCRIPT".
            const bool unfit = name == QLatin1String(".") || name == QLatin1String("..") ||
                               std::any_of(name.begin(), name.end(), [](QChar c) {
                                   // The slashes would make the name a path of several folders,
                                   // and the brackets would blur where the name ends in the shown
                                   // form.
                                   return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('[') ||
                                          c == QLatin1Char(']') || c.category() == QChar::Other_Control;
                               });
            if (unfit)
                throw UsageError(QStringLiteral("%1: key '%2.name': a project's name names its results folder: "
                                                "not '.' or '..', and no '/', '\\', '[', ']' or control "
                                                "character, got \"%3\"")
                                     .arg(m_path, key, name)
                                     .toStdString());
            // Two projects with one name would share a results folder. Names are compared exactly,
            // and the message points at the later of the two.
            for (const ConfigProject& earlier : config.projects)
                if (earlier.name == name)
                    throw UsageError(
                        QStringLiteral("%1: key '%2.name': the project '%3' is named twice").arg(m_path, key, name).toStdString());
            config.projects.push_back({name, Settings(project, key + ".", false)});
        }
        return config;
    }

private:
    // Must stay declared before the folder: members are initialized in declaration order, and the
    // folder is worked out from this path.
    QString m_path;
    QString m_folder;
};

} // namespace

// From /a/b it tries /a/b, then /a, then the root, and stops at the first hit; files further up
// are not merged in. The start is made absolute first, so that a relative folder can be climbed
// beyond its own text.
QString FindConfigFile(const QString& folder)
{
    QDir directory(QFileInfo(folder).absoluteFilePath());
    while (true) {
        const QString candidate = directory.filePath(QString::fromLatin1(kConfigFileName));
        // A folder that happens to have this name does not count, and the search goes on above it.
        if (QFileInfo(candidate).isFile())
            return candidate;
        // Going up fails at the root, which is what ends the loop.
        if (!directory.cdUp())
            return QString();
    }
}

// The reader is a temporary. The returned ConfigFile holds its own strings and lists, so nothing
// in it points back to the reader.
ConfigFile ReadConfigFile(const QString& path) { return ConfigReader(path).Read(); }

} // namespace KovaScript
