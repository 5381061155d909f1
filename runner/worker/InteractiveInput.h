#pragma once
// Interactive input in whole pieces: lines are read until together they form a complete statement
// or expression. An open block, bracket, template or comment, a string continued by a backslash,
// or a statement cut short (`if (x)`, `a +`) goes on to the next line, with a "... " prompt when
// prompting.
//
//   InteractiveInput input(std::cin, prompt, [&](const QString& code) { return environment.NeedsMoreLines(code); });
//   InteractiveInput::Piece piece;
//   while (input.Next(piece))
//       environment.RunLine(piece.code, piece.firstLine);

#include <QString>

#include <functional>
#include <istream>

namespace KovaScript {

// How a piece of script text ends, as far as its tokens tell.
enum class TextEnd {
    Closed,      // every bracket, string, template and comment that opened has closed
    Open,        // inside a bracket, template or block comment, or a string continued by a backslash
    Broken,      // a closing bracket that matches no opening one, or a string or regular expression
                 // cut by the end of its line: no further line can mend it
};

TextEnd ScanTextEnd(const QString& text);

class InteractiveInput {
public:
    struct Piece {
        QString code;
        int firstLine = 0;       // input lines, counted from 1
        int lastLine = 0;
    };

    // Whether closed text still needs more lines; nothing of the text may run.
    using NeedsMoreLines = std::function<bool(const QString& code)>;

    InteractiveInput(std::istream& in, bool prompt, NeedsMoreLines needsMoreLines);

    // The next piece; false once the input has ended with nothing left. Lines still open when
    // the input ends form a last piece, for the engine to report.
    bool Next(Piece& piece);
    // Ends the prompt's last line once the input has ended.
    void Finish();

private:
    bool Complete(const QString& code) const;

    std::istream& m_in;
    bool m_prompt;
    NeedsMoreLines m_needsMoreLines;
    int m_lineNumber = 0;
};

} // namespace KovaScript
