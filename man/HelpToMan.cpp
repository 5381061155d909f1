// kova-help-to-man: turns kova-script's --help text into its manual page, so that the two are
// one text and cannot disagree.
//
//   kova-script --help | kova-help-to-man NAME VERSION SUMMARY > kova-script.1
//
// The help text's shape is what the page's sections come from:
//
//   Usage: NAME ...                  SYNOPSIS, one line per form (the following lines start
//          NAME ...                  with spaces)
//   text up to the first blank line  DESCRIPTION
//   Options:                         OPTIONS: each line that starts with two spaces and a dash
//     -x, --name VALUE  text         opens an option; its text starts in one column, and goes
//                                    on in lines indented to that column
//   paragraphs                       DESCRIPTION again, except a paragraph that starts with
//                                    "The environment variable" (ENVIRONMENT) or
//                                    "Exit status:" (EXIT STATUS)
//
// A help text without a usage line or an option fails the build rather than giving an empty page.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Option {
    std::string head;
    std::vector<std::string> text;
};

struct Help {
    std::vector<std::string> synopsis;
    std::vector<std::string> description;  // paragraphs, each one line per help line
    std::vector<Option> options;
    std::vector<std::string> environment;
    std::vector<std::string> exitStatus;
};

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One line of help text as roff: backslashes escaped, the dashes of options as minus signs (so
// that they can be copied from the page), other characters beyond ASCII as named code points,
// and a line that would start with a control character guarded.
std::string Roff(const std::string& line)
{
    std::string out;
    bool inOption = false;
    for (size_t index = 0; index < line.size(); ++index) {
        const unsigned char c = static_cast<unsigned char>(line[index]);
        if (c == '-') {
            // A dash that starts a word starts an option, or a negative number: a minus sign,
            // like every dash of the option's name after it.
            if (index == 0 || !IsWordCharacter(line[index - 1]))
                inOption = true;
            out += inOption ? "\\-" : "-";
            continue;
        }
        if (!IsWordCharacter(static_cast<char>(c)))
            inOption = false;
        if (c == '\\') {
            out += "\\e";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // UTF-8: the lead byte says how many continuation bytes follow.
            const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            unsigned long codePoint = c & (0x3F >> extra);
            for (int count = 0; count < extra && index + 1 < line.size(); ++count)
                codePoint = (codePoint << 6) | (static_cast<unsigned char>(line[++index]) & 0x3F);
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\[u%04lX]", codePoint);
            out += escaped;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// An option's head, "-u, --update-snapshots[=all|missing|none]" or "--reporter NAME[=FILE]":
// the option's names in bold, what follows each name in italics.
std::string RoffOptionHead(const std::string& head)
{
    std::string out;
    std::stringstream alternatives(head);
    std::string alternative;
    bool first = true;
    while (std::getline(alternatives, alternative, ',')) {
        alternative = Trimmed(alternative);
        size_t nameEnd = 0;
        while (nameEnd < alternative.size() && (alternative[nameEnd] == '-' || IsWordCharacter(alternative[nameEnd])))
            ++nameEnd;
        if (!first)
            out += ", ";
        first = false;
        out += "\\fB" + Roff(alternative.substr(0, nameEnd)) + "\\fR";
        if (nameEnd < alternative.size())
            out += "\\fI" + Roff(alternative.substr(nameEnd)) + "\\fR";
    }
    return out;
}

bool Parse(std::istream& in, Help& help, std::string& error)
{
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    size_t index = 0;
    if (lines.empty() || !StartsWith(lines[0], "Usage: ")) {
        error = "the help text does not start with \"Usage: \"";
        return false;
    }
    help.synopsis.push_back(Trimmed(lines[index++].substr(7)));
    while (index < lines.size() && StartsWith(lines[index], " ") && !Trimmed(lines[index]).empty())
        help.synopsis.push_back(Trimmed(lines[index++]));

    std::string paragraph;
    const auto endParagraph = [&help, &paragraph]() {
        if (paragraph.empty())
            return;
        if (StartsWith(paragraph, "Exit status:"))
            help.exitStatus.push_back(Trimmed(paragraph.substr(12)));
        else if (StartsWith(paragraph, "The environment variable"))
            help.environment.push_back(paragraph);
        else
            help.description.push_back(paragraph);
        paragraph.clear();
    };
    for (; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        if (Trimmed(line).empty()) {
            endParagraph();
        } else if (line == "Options:" && paragraph.empty()) {
            // The options run up to the next blank line. Their texts start in one column, the
            // indentation of the lines that go on with a text; a head as wide as that column
            // or wider stands on a line of its own (or, one column narrower, before one space).
            size_t end = index + 1;
            size_t column = std::string::npos;
            for (; end < lines.size() && !Trimmed(lines[end]).empty(); ++end) {
                if (StartsWith(lines[end], "    "))
                    column = std::min(column, lines[end].find_first_not_of(' '));
            }
            while (++index < end) {
                const std::string& optionLine = lines[index];
                if (StartsWith(optionLine, "  -")) {
                    Option option;
                    if (column != std::string::npos && optionLine.size() > column && optionLine[column - 1] == ' ') {
                        option.head = Trimmed(optionLine.substr(2, column - 2));
                        option.text.push_back(Trimmed(optionLine.substr(column)));
                    } else {
                        option.head = Trimmed(optionLine);
                    }
                    help.options.push_back(option);
                } else if (column != std::string::npos && StartsWith(optionLine, std::string(column, ' ')) &&
                           !help.options.empty()) {
                    help.options.back().text.push_back(Trimmed(optionLine));
                } else {
                    error = "the line \"" + optionLine + "\" among the options is neither an option nor its text";
                    return false;
                }
            }
            --index;
        } else {
            paragraph += (paragraph.empty() ? "" : "\n") + line;
        }
    }
    endParagraph();
    if (help.options.empty()) {
        error = "the help text has no \"Options:\" section";
        return false;
    }
    return true;
}

void WriteParagraphs(std::ostream& out, const std::vector<std::string>& paragraphs)
{
    bool first = true;
    for (const std::string& paragraph : paragraphs) {
        if (!first)
            out << ".PP\n";
        first = false;
        std::stringstream lines(paragraph);
        for (std::string line; std::getline(lines, line);)
            out << Roff(line) << '\n';
    }
}

void WritePage(std::ostream& out, const Help& help, const std::string& name, const std::string& version,
               const std::string& summary)
{
    out << ".\\\" Made from the output of " << name << " --help; do not edit.\n";
    out << ".TH " << Roff(name) << " 1 \"\" \"" << Roff(name) << ' ' << Roff(version) << "\" \"User Commands\"\n";
    // Not hyphenated: option names and paths are copied from the page.
    out << ".nh\n";
    out << ".SH NAME\n" << Roff(name) << " \\- " << Roff(summary) << '\n';

    out << ".SH SYNOPSIS\n";
    bool first = true;
    for (const std::string& form : help.synopsis) {
        if (!first)
            out << ".br\n";
        first = false;
        // The program's name and a subcommand after it in bold, the rest as it is.
        std::string command = name;
        std::string rest = form;
        if (StartsWith(rest, name + " ")) {
            rest = Trimmed(rest.substr(name.size()));
            const size_t wordEnd = rest.find(' ');
            const std::string word = rest.substr(0, wordEnd);
            if (!word.empty() && word[0] != '-' && word[0] != '[' && word.find('.') == std::string::npos) {
                command += " " + word;
                rest = wordEnd == std::string::npos ? std::string() : Trimmed(rest.substr(wordEnd));
            }
        }
        out << ".B " << Roff(command) << '\n';
        if (!rest.empty())
            out << Roff(rest) << '\n';
    }

    out << ".SH DESCRIPTION\n";
    WriteParagraphs(out, help.description);

    out << ".SH OPTIONS\n";
    for (const Option& option : help.options) {
        out << ".TP\n" << RoffOptionHead(option.head) << '\n';
        for (const std::string& line : option.text)
            out << Roff(line) << '\n';
    }
    if (!help.environment.empty()) {
        out << ".SH ENVIRONMENT\n";
        WriteParagraphs(out, help.environment);
    }
    if (!help.exitStatus.empty()) {
        out << ".SH EXIT STATUS\n";
        WriteParagraphs(out, help.exitStatus);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kova-help-to-man NAME VERSION SUMMARY < HELP > PAGE\n");
        return 2;
    }
    Help help;
    std::string error;
    if (!Parse(std::cin, help, error)) {
        std::fprintf(stderr, "kova-help-to-man: %s\n", error.c_str());
        return 1;
    }
    WritePage(std::cout, help, argv[1], argv[2], argv[3]);
    std::cout.flush();
    return std::cout ? 0 : 1;
}
