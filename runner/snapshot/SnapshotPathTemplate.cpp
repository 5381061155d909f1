/*
 * Turns a path template and a set of values into a file path, and derives the renderer and
 * platform texts such a path can contain. Validation and expansion share one parser, which splits
 * the template into literals and braced placeholders and throws on a fault, so a template that
 * validates also expands. Expansion then joins the pieces in order and drops a slash that would
 * follow an empty folder or project.
 */
#include "snapshot/SnapshotPathTemplate.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace Kova::Snapshot {

const char* const kDefaultSnapshotPathTemplate = "{scriptDir}/{scriptName}.snapshots/{name}.{ext}";

namespace {

// A new placeholder needs an entry here, a mention in the error text of Pieces and a branch in
// ExpandSnapshotPathTemplate; without the branch its braces and name would land in the path.
const std::vector<std::string>& Placeholders()
{
    static const std::vector<std::string> names = {"scriptDir", "scriptName", "name", "ext", "renderer", "platform", "project"};
    return names;
}

// The template as literal text and placeholder names, in order; a placeholder is kept with its
// braces so that the two cannot be confused.
std::vector<std::string> Pieces(const std::string& pathTemplate)
{
    const auto fault = [&pathTemplate](const std::string& what) {
        return std::invalid_argument("snapshot path template '" + pathTemplate + "': " + what);
    };
    std::vector<std::string> pieces;
    std::string literal;
    for (std::size_t index = 0; index < pathTemplate.size(); ++index) {
        const char c = pathTemplate[index];
        // The closing brace of a valid placeholder is never seen here, because the index jumps
        // past it below.
        if (c == '}')
            throw fault("'}' without its '{'");
        if (c != '{') {
            literal += c;
            continue;
        }
        // Searching for either brace catches a nested one: in "{na{name}" the next brace is '{',
        // so the first has no pair.
        const std::size_t close = pathTemplate.find_first_of("{}", index + 1);
        if (close == std::string::npos || pathTemplate[close] != '}')
            throw fault("'{' without its '}'");
        const std::string name = pathTemplate.substr(index + 1, close - index - 1);
        bool known = false;
        for (const std::string& placeholder : Placeholders())
            known = known || placeholder == name;
        if (!known)
            throw fault("unknown placeholder {" + name + "}; the placeholders are {scriptDir}, {scriptName}, "
                        "{name}, {ext}, {renderer}, {platform} and {project}");
        // Adjacent placeholders, or one at the start, have no literal between them, and no empty
        // piece is stored. "{name}.{ext}" gives "{name}", "." and "{ext}".
        if (!literal.empty())
            pieces.push_back(literal);
        literal.clear();
        pieces.push_back("{" + name + "}");
        index = close;
    }
    if (!literal.empty())
        pieces.push_back(literal);
    bool name = false, ext = false;
    for (const std::string& piece : pieces) {
        name = name || piece == "{name}";
        ext = ext || piece == "{ext}";
    }
    if (!name || !ext)
        throw fault("needs {name} and {ext}, so that every snapshot has a file of its own");
    return pieces;
}

// The leading "MAJOR.MINOR" of text, or "" when it does not start with one.
std::string MajorMinor(const std::string& text)
{
    std::size_t end = 0;
    int dots = 0;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) {
        // Stops at the second dot: "22.3.6" gives "22.3".
        if (text[end] == '.' && ++dots == 2)
            break;
        ++end;
    }
    const std::string version = text.substr(0, end);
    // At least one dot means version is not empty, so back() and front() are valid. "4" has no
    // dot, and "4." and ".5" lack a number on one side; they give "".
    return dots >= 1 && version.back() != '.' && version.front() != '.' ? version : std::string();
}

// Runs of other characters become one '-', and none is put at the start or left at the end:
// "Foo_/Bar)" gives "foo-bar". The test against 0x80 keeps out bytes that some locales count as
// letters.
std::string KeyText(const std::string& text)
{
    std::string key;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) && byte < 0x80)
            key += static_cast<char>(std::tolower(byte));
        else if (c == '.' || c == '-')
            key += c;
        else if (!key.empty() && key.back() != '-')
            key += '-';
    }
    while (!key.empty() && key.back() == '-')
        key.pop_back();
    return key;
}

} // namespace

void ValidateSnapshotPathTemplate(const std::string& pathTemplate) { Pieces(pathTemplate); }

// A plain search that does not validate. In a valid template braces occur only around
// placeholders, so a match is a real one.
bool UsesPlaceholder(const std::string& pathTemplate, const std::string& placeholder)
{
    return pathTemplate.find("{" + placeholder + "}") != std::string::npos;
}

std::string ExpandSnapshotPathTemplate(const std::string& pathTemplate, const SnapshotPathValues& values)
{
    const std::vector<std::string> pieces = Pieces(pathTemplate);
    std::string path;
    bool skipSlash = false;
    for (const std::string& piece : pieces) {
        std::string text = piece;
        // Affects only the piece right after the empty value, as the flag is reset below. For
        // "{scriptDir}/{project}/{name}.{ext}" with "tests" and no project, the second slash goes
        // and the path is "tests/front.png".
        if (skipSlash && !text.empty() && text.front() == '/')
            text.erase(0, 1);
        skipSlash = false;
        if (piece == "{scriptDir}") {
            text = values.scriptDir;
            // No folder, or the root "/", takes no separator after it.
            skipSlash = text.empty() || text.back() == '/';
        } else if (piece == "{scriptName}") {
            text = values.scriptName;
        } else if (piece == "{name}") {
            text = values.name;
        } else if (piece == "{ext}") {
            text = values.ext;
        } else if (piece == "{renderer}") {
            text = values.renderer;
        } else if (piece == "{platform}") {
            text = values.platform;
        } else if (piece == "{project}") {
            text = values.project;
            skipSlash = text.empty();
        }
        path += text;
    }
    return path;
}

std::string RendererKey(const std::string& glRenderer, const std::string& glVersion)
{
    // Ends at the first space or parenthesis; without either, npos makes substr take the whole
    // text. A text that is empty or starts with one of them gives "unknown".
    const std::size_t wordEnd = glRenderer.find_first_of(" (");
    std::string key = KeyText(glRenderer.substr(0, wordEnd));
    if (key.empty())
        key = "unknown";
    const std::size_t mesa = glVersion.find("Mesa ");
    const std::string mesaVersion = mesa == std::string::npos ? std::string() : MajorMinor(glVersion.substr(mesa + 5));
    if (!mesaVersion.empty())
        return key + "-mesa-" + mesaVersion;
    // Reached without Mesa or without a readable version after it. A text such as "OpenGL ES 3.2"
    // does not start with a number, so the key stands alone.
    const std::string version = MajorMinor(glVersion);
    return version.empty() ? key : key + "-gl-" + version;
}

std::string PlatformKey()
{
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "macos";
#else
    return "linux";
#endif
}

} // namespace Kova::Snapshot
