/*
 * Turns the results of a run into a folder with index.html and the images it shows.
 * WriteHtmlReport first copies the images and notes the name of each copy; PageWriter then builds
 * the page as one string, from the totals down to each attachment, and looks its images up in
 * those notes. The notes are keyed by address, so both steps have to walk the same RunResults
 * object. TotalsLine makes the summary that the title and the heading share. The page carries its
 * own style and script, which select elements by the classes and ids PageWriter writes.
 */
#include "snapshot/HtmlReport.h"

#include "snapshot/AcceptResults.h"
#include "snapshot/FileWriting.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
#include <stdexcept>

namespace Kova::Snapshot {

namespace {

// Whatever a result holds, an image file larger than this is no rendering of ours.
constexpr std::uint64_t kMaxImageBytes = 1ull << 30;

using ImageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Makes text fit for element content and for quoted attribute values alike, which is why both
// kinds of quote are replaced. It goes through the text once, so the ampersand of an entity just
// added is not escaped again.
std::string Escaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        // A control character shows as its escape, never as itself (a message keeps its lines).
        case '\n': escaped += c; break;
        case '\t': escaped += c; break;
        case '\r': escaped += "\\r"; break;
        default:
            // The cast matters where char is signed: a byte of a UTF-8 sequence would be negative
            // there and count as a control character. With it, bytes from 0x80 up reach the page
            // unchanged.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                // Four characters and the terminator are needed: byte 0x1b becomes a backslash
                // followed by x1b.
                char code[8];
                std::snprintf(code, sizeof(code), "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                escaped += code;
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

// Whole milliseconds below one second, seconds with one decimal from there on: 999 gives "999 ms",
// 1000 gives "1.0 s" and 1540 gives "1.5 s".
std::string Duration(std::int64_t milliseconds)
{
    char text[32];
    if (milliseconds < 1000)
        std::snprintf(text, sizeof(text), "%lld ms", static_cast<long long>(milliseconds));
    else
        std::snprintf(text, sizeof(text), "%.1f s", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

// The result serves as the CSS class, as the visible label, as the key of the filter counts and as
// the value the page's script compares with its check boxes. A new name here needs the same name
// in Filters and in kStyle. Flaky() is asked only once failed and skipped are ruled out.
const char* StatusClass(const TestResult& test)
{
    if (test.status == TestStatus::Failed)
        return "failed";
    if (test.status == TestStatus::Skipped)
        return "skipped";
    return test.Flaky() ? "flaky" : "passed";
}

// Only a count of exactly 1 takes the singular: "0 tests", "1 test", "2 tests".
std::string Plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Images copied beside the page: the page's name of each one, or none when it could not be read.
// Keyed by the path member of the attachment itself (its address), not by the path's text: two
// outcomes may name one file, and each shows its own bytes.
using CopiedImages = std::map<const std::string*, std::string>; // an attachment's path -> page name

// Goes into the page unescaped, so it must not hold a closing style tag. The rule for a hidden
// #full-view is needed because the display: flex before it would otherwise override the hidden
// attribute and leave the overlay open. The .over rules lay the actual image exactly on the
// expected one, which the slider and the flip button rely on.
const char* kStyle = R"(
body { font: 14px/1.45 system-ui, sans-serif; margin: 1.5em; color: #1d2228; background: #fff; }
h1 { font-size: 1.35em; margin: 0 0 .8em; }
h1 .failed, .status.failed { color: #b3261e; }
h1 .passed, .status.passed { color: #1e7b34; }
h1 .flaky, .status.flaky { color: #a36100; }
.status.skipped { color: #666; }
.filters { display: flex; flex-wrap: wrap; align-items: center; gap: .4em 1em; margin: 0 0 1em; }
.filters input[type=search] { font: inherit; padding: .2em .4em; min-width: 22em; }
.filters label { white-space: nowrap; }
.filters .count { color: #555; }
.no-match { color: #555; font-style: italic; }
section.script { border: 1px solid #d0d5db; border-radius: 6px; margin: 0 0 1em; }
section.script > h2 { font-size: 1.05em; margin: 0; padding: .5em .8em; background: #f2f4f6; border-radius: 6px 6px 0 0; }
section.script > h2 .summary { font-weight: normal; color: #555; margin-left: .6em; }
.script-error { color: #b3261e; margin: .5em .8em; white-space: pre-wrap; }
details.test { border-top: 1px solid #e3e6e9; padding: .35em .8em; }
details.test > summary { cursor: pointer; list-style-position: inside; }
details.test > summary .status { display: inline-block; min-width: 4.5em; font-weight: 600; }
details.test > summary .time { color: #666; margin-left: .6em; }
details.test > summary .retries { color: #a36100; margin-left: .6em; }
pre.message { white-space: pre-wrap; background: #fbf1f0; border-left: 3px solid #b3261e; padding: .5em .7em; margin: .5em 0; }
.accept { margin: .5em 0; } .accept code { background: #f2f2f2; padding: .1em .3em; user-select: all; }
.location { margin: .5em 0; }
.location .where { font-family: ui-monospace, monospace; color: #555; margin-bottom: .2em; }
pre.code-frame { font-family: ui-monospace, monospace; background: #f6f7f8; border: 1px solid #e3e6e9; padding: .3em 0; margin: 0; overflow-x: auto; }
pre.code-frame .line { display: block; padding: 0 .7em; }
pre.code-frame .line.failing { background: #f9d9d6; font-weight: 600; }
.attachment { margin: .8em 0 .4em; }
.attachment h3 { font-size: 1em; margin: 0 0 .4em; }
svg.frame-times { border: 1px solid #ccc; background: #fff; display: block; margin: .4em 0; }
svg.frame-times .baseline { stroke: #1f6fb2; }
svg.frame-times .actual { stroke: #c0392b; }
svg.frame-times polyline { fill: none; stroke-width: 1; }
svg.frame-times text { font-size: 11px; font-family: sans-serif; }
.images { display: flex; gap: 1em; flex-wrap: wrap; }
.images figure { margin: 0; }
.images figcaption { color: #555; font-size: .9em; }
.images img, .compare img { max-width: 380px; image-rendering: pixelated; border: 1px solid #d0d5db; display: block; }
a.full-size { display: block; cursor: zoom-in; }
.compare { margin-top: .6em; }
.compare .frame { max-width: 100%; overflow: auto; }
.compare .stage { position: relative; display: inline-block; vertical-align: top; }
.compare .stage img.over { position: absolute; left: 0; top: 0; }
.compare.actual-size img { max-width: none; }
.compare .controls { margin: .3em 0; }
.missing { color: #b3261e; font-style: italic; }
table { border-collapse: collapse; margin: .3em 0; }
th, td { border: 1px solid #d0d5db; padding: .2em .6em; text-align: left; vertical-align: top; }
th { background: #f2f4f6; }
tr.differs td { background: #fbf1f0; font-weight: 600; }
td.path { font-family: ui-monospace, monospace; }
#full-view { position: fixed; left: 0; top: 0; right: 0; bottom: 0; z-index: 10; display: flex; flex-direction: column; background: rgba(20, 24, 28, .94); color: #fff; }
#full-view[hidden] { display: none; }
#full-view .bar { display: flex; align-items: center; gap: 1em; padding: .5em 1em; }
#full-view .bar a { color: #9cd0ff; }
#full-view .bar button { font: inherit; }
#full-view .canvas { flex: 1; overflow: auto; padding: 0 1em 1em; }
#full-view img { display: block; max-width: none; image-rendering: pixelated; background: #fff; }
)";

// Slides the actual image over the expected one (a clip from the left), or flips between them;
// shows the comparison at 100%; opens an image at its full size in an overlay (a click on it;
// with a modifier key or without scripts the link opens the file itself); hides the tests and
// scripts the filter box and the status boxes leave out. Every text it shows comes from the
// page's own text nodes and goes back as text, never as markup. Once the images have loaded it
// writes each one's natural width into the page.
const char* kScript = R"(
function kovaSlide(input) {
  var over = input.closest('.compare').querySelector('img.over');
  over.style.clipPath = 'inset(0 0 0 ' + input.value + '%)';
}
function kovaFlip(button) {
  var compare = button.closest('.compare');
  var over = compare.querySelector('img.over');
  var showing = over.style.visibility !== 'hidden';
  over.style.visibility = showing ? 'hidden' : 'visible';
  compare.querySelector('.showing').textContent = showing ? 'expected' : 'actual';
}
function kovaActualSize(box) {
  box.closest('.compare').classList.toggle('actual-size', box.checked);
}
var kovaOpener = null;
function kovaOpenFull(link) {
  var view = document.getElementById('full-view');
  var canvas = view.querySelector('.canvas');
  var image = document.createElement('img');
  var shown = link.querySelector('img');
  var attachment = link.closest('.attachment');
  image.src = link.getAttribute('href');
  image.alt = shown ? shown.alt : '';
  canvas.textContent = '';
  canvas.appendChild(image);
  view.querySelector('.title').textContent =
    (attachment ? attachment.querySelector('h3').textContent + ': ' : '') + image.alt + ' at 100%';
  view.querySelector('a.file').setAttribute('href', link.getAttribute('href'));
  kovaOpener = link;
  view.hidden = false;
  view.querySelector('button.close').focus();
}
function kovaCloseFull() {
  var view = document.getElementById('full-view');
  if (view.hidden)
    return;
  view.hidden = true;
  view.querySelector('.canvas').textContent = '';
  if (kovaOpener)
    kovaOpener.focus();
  kovaOpener = null;
}
function kovaFilter() {
  var text = document.getElementById('filter').value.trim().toLowerCase();
  var wanted = {};
  var boxes = document.querySelectorAll('input.status-filter');
  for (var i = 0; i < boxes.length; ++i)
    wanted[boxes[i].value] = boxes[i].checked;
  var scripts = document.querySelectorAll('section.script');
  var shownTests = 0, allTests = 0, shownScripts = 0;
  for (var s = 0; s < scripts.length; ++s) {
    var script = scripts[s];
    var pathMatches = script.querySelector('h2 .path').textContent.toLowerCase().indexOf(text) >= 0;
    var anyShown = !!script.querySelector('.script-error') && wanted.failed && pathMatches;
    var tests = script.querySelectorAll('details.test');
    for (var t = 0; t < tests.length; ++t) {
      var test = tests[t];
      var name = test.querySelector('summary .name').textContent.toLowerCase();
      var show = false;
      for (var status in wanted)
        show = show || (wanted[status] && test.classList.contains(status));
      show = show && (pathMatches || name.indexOf(text) >= 0);
      test.hidden = !show;
      anyShown = anyShown || show;
      shownTests += show ? 1 : 0;
      ++allTests;
    }
    script.hidden = !anyShown;
    shownScripts += anyShown ? 1 : 0;
  }
  document.getElementById('filter-count').textContent =
    shownTests === allTests ? '' : shownTests + ' of ' + allTests + ' tests shown';
  document.getElementById('no-match').hidden = shownScripts > 0 || scripts.length === 0;
}
document.addEventListener('click', function (event) {
  var target = event.target;
  var link = target.closest ? target.closest('a.full-size') : null;
  if (link && event.button === 0 && !event.ctrlKey && !event.metaKey && !event.shiftKey && !event.altKey) {
    event.preventDefault();
    kovaOpenFull(link);
  } else if (target.id === 'full-view' || target.classList.contains('canvas') || target.classList.contains('close')) {
    kovaCloseFull();
  }
});
document.addEventListener('keydown', function (event) {
  if (event.key === 'Escape')
    kovaCloseFull();
});
document.addEventListener('DOMContentLoaded', function () {
  document.getElementById('filter').addEventListener('input', kovaFilter);
  var boxes = document.querySelectorAll('input.status-filter');
  for (var i = 0; i < boxes.length; ++i)
    boxes[i].addEventListener('change', kovaFilter);
  kovaFilter(); // a browser may bring back the boxes' state on reload
});
window.addEventListener('load', function () {
  var images = document.querySelectorAll('img');
  for (var i = 0; i < images.length; ++i)
    images[i].setAttribute('data-natural-width', String(images[i].naturalWidth));
  document.body.setAttribute('data-images-checked', String(images.length));
});
)";

// Builds the page by appending to m_html from top to bottom, so the order of calls is the order on
// the page. The page's script depends on the structure written here: kovaFilter looks for
// section.script, the .path in its h2, details.test with a status class, and the .name in its
// summary. Renaming one of these breaks the filter without any error in this code.
class PageWriter {
public:
    // Keeps a reference, not a copy: the map must outlive the writer.
    explicit PageWriter(const CopiedImages& images) : m_images(images) {}

    // Returns the whole document. The RunResults passed in must be the very object whose
    // attachment addresses are the keys of m_images; an equal copy would show its images as
    // missing.
    std::string Page(const RunResults& run)
    {
        // An assignment, not an append, so each call starts a new page. The style and the script
        // go in as they are, since escaping would break their quotes and comparison signs; the
        // totals line is escaped.
        m_html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>kova-script: " +
                 Escaped(TotalsLine(run)) + "</title>\n<style>" + kStyle + "</style>\n<script>" + kScript +
                 "</script>\n</head>\n<body>\n";
        Totals(run);
        Filters(run);
        // Pointers are sorted instead of the results themselves: the run is const, and a copied
        // result would hold its paths at other addresses, where no image would be found.
        std::vector<const ScriptResults*> scripts;
        for (const ScriptResults& script : run.scripts)
            scripts.push_back(&script);
        // Scripts that failed come first, and the stable sort keeps the order of the run within
        // both groups: A passed, B failed, C failed becomes B, C, A.
        std::stable_sort(scripts.begin(), scripts.end(),
                         [](const ScriptResults* left, const ScriptResults* right) {
                             return left->Failed() && !right->Failed();
                         });
        for (const ScriptResults* script : scripts)
            Script(*script);
        // Both elements start hidden and are filled or shown by the page's script, which looks
        // them up by id without checking that they exist. They have to be written even for a run
        // without scripts.
        m_html += "<p id=\"no-match\" class=\"no-match\" hidden>No test matches the filter.</p>\n"
                  "<div id=\"full-view\" role=\"dialog\" aria-label=\"image at full size\" hidden><div class=\"bar\">"
                  "<span class=\"title\"></span><a class=\"file\" target=\"_blank\">open the file</a>"
                  "<button type=\"button\" class=\"close\">close</button></div><div class=\"canvas\"></div></div>\n"
                  "</body>\n</html>\n";
        // A member is not moved implicitly on return, so the move saves a copy of the whole page.
        // What is left in m_html does not matter, because Page assigns it anew.
        return std::move(m_html);
    }

private:
    void Totals(const RunResults& run) { m_html += "<h1 id=\"totals\">" + TotalsMarkup(run) + "</h1>\n"; }

    // A box whose text picks the tests whose name or script path holds it, and one check box per
    // status (with its count), all ticked; the page's script hides what they leave out.
    void Filters(const RunResults& run)
    {
        // Counted by StatusClass, so the number beside a box equals the number of tests that carry
        // the class the box filters by.
        std::map<std::string, std::size_t> counts;
        for (const ScriptResults& script : run.scripts)
            for (const TestResult& test : script.tests)
                ++counts[StatusClass(test)];
        m_html += "<div class=\"filters\" role=\"search\"><input type=\"search\" id=\"filter\" placeholder=\"filter by "
                  "script or test\" aria-label=\"filter by script path or test name\">";
        // The value of each box must be spelled as StatusClass spells it, because the script tests
        // the class list of a test for that word. Indexing the map adds a zero for a status that
        // no test has, so its label reads "(0)".
        for (const char* status : {"failed", "flaky", "passed", "skipped"})
            m_html += std::string("<label class=\"status ") + status + "\"><input type=\"checkbox\" "
                      "class=\"status-filter\" value=\"" + status + "\" checked> " + status + " (" +
                      std::to_string(counts[status]) + ")</label>";
        m_html += "<span id=\"filter-count\" class=\"count\"></span></div>\n";
    }

    // Escapes the line before adding spans, so the markup added afterwards stays markup. The
    // skipped count and the script errors keep the heading's own colour.
    std::string TotalsMarkup(const RunResults& run)
    {
        // The same words as TotalsLine, with the counts coloured.
        std::string line = Escaped(TotalsLine(run));
        for (const char* word : {"failed", "passed", "flaky"}) {
            // The leading space ties the word to the count before it. It also keeps the search
            // from matching a class name in a span added by an earlier round, since a quote stands
            // before that one.
            const std::string plain = std::string(" ") + word;
            const std::size_t at = line.find(plain);
            // TotalsLine leaves out failed and flaky when their count is zero.
            if (at == std::string::npos)
                continue;
            // Walks back over the digits to take in the whole count. In "12 failed, 3 passed" the
            // match is at 2, start moves to 0, and "12 failed" is wrapped; the next round finds "
            // passed" behind the new span and wraps "3 passed".
            std::size_t start = at;
            while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1])))
                --start;
            const std::string words = line.substr(start, at + plain.size() - start);
            line.replace(start, words.size(), "<span class=\"" + std::string(word) + "\">" + words + "</span>");
        }
        return line;
    }

    // Writes one section: a heading with path, number of tests, failures and duration, then the
    // script's own error, then its tests.
    void Script(const ScriptResults& script)
    {
        // Counts failed tests only. A script that broke with an error but has no failed test still
        // gets the failed class from Failed(), while its summary names no failures.
        std::size_t failed = 0;
        for (const TestResult& test : script.tests)
            failed += test.status == TestStatus::Failed ? 1 : 0;
        m_html += "<section class=\"script" + std::string(script.Failed() ? " failed" : "") + "\">\n<h2>" +
                  "<span class=\"path\">" + Escaped(script.path) + "</span><span class=\"summary\">" + Plural(script.tests.size(), "test", "tests") +
                  (failed > 0 ? ", " + std::to_string(failed) + " failed" : std::string()) + ", " +
                  Duration(script.durationMs) + "</span></h2>\n";
        // The filter also uses this element: a script that has one stays visible while the failed
        // box is ticked and its path matches, even when none of its tests is shown.
        if (!script.error.empty())
            m_html += "<div class=\"script-error\">" + Escaped(script.error) + "</div>\n";
        std::vector<const TestResult*> tests;
        for (const TestResult& test : script.tests)
            tests.push_back(&test);
        // Failed tests move to the top and the others keep their order, flaky and skipped ones
        // included. As with the scripts, only pointers move, so the addresses of the image paths
        // stay valid as keys.
        std::stable_sort(tests.begin(), tests.end(), [](const TestResult* left, const TestResult* right) {
            return left->status == TestStatus::Failed && right->status != TestStatus::Failed;
        });
        for (const TestResult* test : tests)
            Test(script, *test);
        m_html += "</section>\n";
    }

    // Writes one collapsible entry, with the parts that explain a failure ahead of the
    // attachments. Only a failed test starts unfolded.
    void Test(const ScriptResults& script, const TestResult& test)
    {
        const bool failed = test.status == TestStatus::Failed;
        m_html += std::string("<details class=\"test ") + StatusClass(test) + "\"" + (failed ? " open" : "") +
                  "><summary><span class=\"status " + StatusClass(test) + "\">" + StatusClass(test) +
                  "</span> <span class=\"name\">" + Escaped(test.name) + "</span><span class=\"time\">" +
                  Duration(test.durationMs) + "</span>";
        if (test.retries > 0)
            m_html += "<span class=\"retries\">" + Plural(static_cast<std::size_t>(test.retries), "retry", "retries") +
                      "</span>";
        m_html += "</summary>\n";
        // Depends on the message and not on the status, so a test that did not fail shows its
        // message too if it has one.
        if (!test.failureMessage.empty())
            m_html += "<pre class=\"message\">" + Escaped(test.failureMessage) + "</pre>\n";
        if (failed)
            Location(script, test);
        // The lambda is compiled for every type Attachment can hold, so each needs an Attach
        // overload, even an empty one, and an acceptCommand member. The item is taken by
        // reference: Attach for images looks paths up by address, and a copy would not be found.
        for (const Attachment& attachment : test.attachments)
            std::visit(
                [this](const auto& item) {
                    Attach(item);
                    Accept(item.acceptCommand);
                },
                attachment);
        m_html += "</details>\n";
    }

    // SCRIPT:LINE and the code frame, each when known; the failing line (marked '>') highlighted.
    void Location(const ScriptResults& script, const TestResult& test)
    {
        // A line of zero or less counts as unknown. With no code frame either, nothing is written,
        // not even an empty box.
        if (test.line <= 0 && test.codeFrame.empty())
            return;
        m_html += "<div class=\"location\">";
        if (test.line > 0)
            m_html += "<div class=\"where\">" + Escaped(script.path) + ":" + std::to_string(test.line) + "</div>";
        if (!test.codeFrame.empty()) {
            m_html += "<pre class=\"code-frame\">";
            std::size_t start = 0;
            // Splits at line breaks, with <= so that the text after the last break is handled as
            // well. For "a\nb" (size 3), start goes 0, 2, 4 and gives "a" and "b". A frame that
            // ends in a break yields one empty line at the end. The breaks are not written again,
            // since the style makes each span a block of its own.
            while (start <= test.codeFrame.size()) {
                std::size_t end = test.codeFrame.find('\n', start);
                if (end == std::string::npos)
                    end = test.codeFrame.size();
                // Taken unescaped, because the test for the leading '>' has to see the character
                // itself and not its entity. An empty line is fine here: compare at position 0 of
                // an empty string is valid and reports a difference.
                const std::string line = test.codeFrame.substr(start, end - start);
                m_html += std::string("<span class=\"line") + (line.compare(0, 1, ">") == 0 ? " failing" : "") + "\">" +
                          Escaped(line) + "</span>";
                start = end + 1;
            }
            m_html += "</pre>";
        }
        m_html += "</div>\n";
    }

    // An image that opens at its full size: the page's script shows it in an overlay, and the
    // link itself opens the file.
    std::string LinkedImg(const std::string& source, const std::string& alt)
    {
        // Looks up the address of the argument, so callers must pass the attachment's own path
        // member. A temporary or a copy with the same text finds nothing.
        const auto found = m_images.find(&source);
        // Without a copied file there is nothing to link to, so Img writes its note without a link
        // around it.
        if (source.empty() || found == m_images.end())
            return Img(source, alt);
        return "<a class=\"full-size\" href=\"images/" + Escaped(found->second) + "\" title=\"" + Escaped(alt) +
               " at full size\">" + Img(source, alt) + "</a>";
    }

    // `attributes` go into the tag as they are.
    std::string Img(const std::string& source, const std::string& alt, const std::string& attributes = "")
    {
        // Same lookup by address as in LinkedImg, which passes its reference on unchanged for this
        // reason.
        const auto found = m_images.find(&source);
        // An image without a path gives "actual missing". One whose file could not be read also
        // names the path, as in "diff missing: out/a.png".
        if (source.empty() || found == m_images.end())
            return "<span class=\"missing\">" + Escaped(alt) + " missing" +
                   (source.empty() ? std::string() : ": " + Escaped(source)) + "</span>";
        return "<img src=\"images/" + Escaped(found->second) + "\" alt=\"" + Escaped(alt) + "\"" + attributes + ">";
    }

    // Shows the images side by side, followed by the slider comparison when both sides are there.
    void Attach(const ImageAttachment& image)
    {
        m_html += "<div class=\"attachment image\"><h3>image " + Escaped(image.name) + "</h3>\n<div class=\"images\">";
        // Holds pointers to the members, so that dereferencing them below yields the original
        // strings and the lookup by address works.
        const std::pair<const char*, const std::string*> figures[] = {
            {"expected", &image.expectedPath}, {"actual", &image.actualPath}, {"diff", &image.diffPath}};
        for (const auto& [caption, path] : figures) {
            // An expected or diff image without a path is left out, but the actual one is always
            // given a figure, so its absence is stated on the page.
            if (path->empty() && std::string(caption) != "actual")
                continue;
            m_html += "<figure>" + LinkedImg(*path, caption) + "<figcaption>" + caption + "</figcaption></figure>";
        }
        m_html += "</div>\n";
        // Tests for the copies and not for the paths, as an overlay needs two loaded images. The
        // expected image comes first in the normal flow and sets the size of the stage; the actual
        // one carries the class over and lies on top. Its initial clip of 50% matches the slider's
        // starting value of 50, so the left half shows the expected image. At 0 the actual image
        // covers everything, at 100 only the expected one is seen.
        if (m_images.count(&image.expectedPath) && m_images.count(&image.actualPath)) {
            m_html += "<div class=\"compare\"><div class=\"controls\">expected <input type=\"range\" min=\"0\" "
                      "max=\"100\" value=\"50\" oninput=\"kovaSlide(this)\" aria-label=\"slide between expected "
                      "and actual\"> actual <button type=\"button\" onclick=\"kovaFlip(this)\">flip</button> "
                      "showing: <span class=\"showing\">actual</span> over expected <label><input type=\"checkbox\" "
                      "class=\"actual-size\" onchange=\"kovaActualSize(this)\"> at 100%</label></div><div "
                      "class=\"frame\"><div class=\"stage\">" +
                      Img(image.expectedPath, "expected") +
                      Img(image.actualPath, "actual", " class=\"over\" style=\"clip-path: inset(0 0 0 50%)\"") +
                      "</div></div></div>\n";
        }
        m_html += "</div>\n";
    }

    // Writes one row per listed difference. The heading gives list.total, which may be greater
    // than the number of rows.
    void Attach(const SceneGraphAttachment& graph)
    {
        const SceneGraphDifferenceList& list = graph.differences;
        m_html += "<div class=\"attachment scene-graph\"><h3>scene graph " + Escaped(graph.name) + ": " +
                  Plural(list.total, "difference", "differences") +
                  "</h3>\n<table class=\"differences\">\n<tr><th>element</th><th>what differs</th><th>baseline</th>"
                  "<th>actual</th></tr>\n";
        for (const SceneGraphDifference& difference : list.listed) {
            // An attribute that one side lacks shows as absent there, not as an empty value.
            const auto cell = [&](const std::string& value, DifferenceKind lacking) {
                // The kind decides, not the text, so an attribute that exists with an empty value
                // gets an empty cell. For AttributeOnlyInActual the baseline cell says absent, for
                // AttributeOnlyInBaseline the actual one does.
                return difference.kind == lacking ? std::string("<td class=\"absent\">absent</td>")
                                                  : "<td>" + Escaped(value) + "</td>";
            };
            m_html += "<tr class=\"difference\"><td class=\"path\">" + Escaped(difference.path) + "</td><td>" +
                      Escaped(DifferenceSubject(difference)) + "</td>" +
                      cell(difference.baseline, DifferenceKind::AttributeOnlyInActual) +
                      cell(difference.actual, DifferenceKind::AttributeOnlyInBaseline) + "</tr>\n";
        }
        // With a total of 250 and 200 listed, the last row says that 50 more follow. The
        // comparison also keeps the unsigned subtraction from wrapping around. The escaped bytes
        // are an ellipsis in UTF-8, the charset the page declares.
        if (list.total > list.listed.size())
            m_html += "<tr class=\"more\"><td colspan=\"4\">\xE2\x80\xA6 and " +
                      std::to_string(list.total - list.listed.size()) + " more</td></tr>\n";
        m_html += "</table></div>\n";
    }

    // A kept actual with no more to show: its accept line says what it is.
    void Attach(const ResultAttachment&) {}

    // Shows which alternative baseline matched, as text only; no image is written for it.
    void Attach(const AlternativeAttachment& alternative)
    {
        m_html += "<div class=\"attachment alternative\">" + Escaped(alternative.name) +
                  " matched alternative: <code>" + Escaped(alternative.baselinePath) + "</code></div>\n";
    }

    // The one command that takes the actual as the baseline, to copy as it is.
    void Accept(const std::string& command)
    {
        // An attachment without a command gets no line. The browser turns the entities back into
        // characters, so the text copied from the page is the command itself, and the style
        // selects all of it with one click.
        if (!command.empty())
            m_html += "<div class=\"accept\">accept it: <code>" + Escaped(command) + "</code></div>\n";
    }

    // Both runs' frame times in drawing order, the baseline's scaled to this machine by the
    // calibrations, as an inline SVG; and their medians and percentiles.
    void Attach(const PerformanceAttachment& performance)
    {
        // Sizes in SVG units. The margins leave a plot of 584 by 192: 640 - 48 - 8 across and 220
        // - 20 - 8 down. The left margin has room for the two time labels, the bottom one for the
        // legend.
        constexpr double kWidth = 640, kHeight = 220, kLeft = 48, kBottom = 20, kTop = 8, kRight = 8;
        // Converts baseline times to the speed of this machine. With a calibration of 2 ms then
        // and 3 ms now the factor is 1.5, so a baseline frame of 10 ms is drawn as 15 ms.
        const double scale = performance.actual.calibrationMs / performance.baseline.calibrationMs;
        // A copy, because scaling must not change the stored results, and StatisticsOf below reads
        // the unscaled times.
        std::vector<double> baseline = performance.baseline.frameTimesMs;
        for (double& time : baseline)
            time *= scale;
        const std::vector<double>& actual = performance.actual.frameTimesMs;
        // Both series share one vertical scale, taken from the highest time in either, so their
        // heights can be compared directly.
        double highest = 0;
        for (const double time : baseline)
            highest = std::max(highest, time);
        for (const double time : actual)
            highest = std::max(highest, time);
        // Two empty series, or times that are all zero, would leave a zero divisor for the heights
        // below. With 1 in its place, zero times lie on the bottom line.
        if (!(highest > 0))
            highest = 1;
        // One decimal is enough for drawing and keeps the point lists short when a run has many
        // frames.
        const auto coordinate = [](double value) {
            char text[32];
            std::snprintf(text, sizeof(text), "%.1f", value);
            return std::string(text);
        };
        // Turns a series into a polyline. SVG's y grows downwards, so the height is subtracted
        // from the bottom edge: a time of 0 lies at y 200, half the highest at 104 and the highest
        // at 8.
        const auto line = [&](const std::vector<double>& series, const char* kind) {
            std::string points;
            // Spreads each series over the full width, whatever its length: 5 frames are 584 / 4 =
            // 146 apart. Series of different lengths therefore do not line up frame by frame. One
            // frame alone gets step 0, which avoids a division by zero, and sits at the left edge.
            const double step = series.size() > 1 ? (kWidth - kLeft - kRight) / static_cast<double>(series.size() - 1) : 0;
            for (std::size_t i = 0; i < series.size(); ++i)
                points += (i ? " " : "") + coordinate(kLeft + step * static_cast<double>(i)) + "," +
                          coordinate(kHeight - kBottom - (kHeight - kBottom - kTop) * series[i] / highest);
            return std::string("<polyline class=\"") + kind + "\" points=\"" + points + "\"/>";
        };
        // Labels the top edge with three significant digits, so 16.6667 reads "16.7 ms".
        char top[32];
        std::snprintf(top, sizeof(top), "%.3g ms", highest);
        m_html += "<div class=\"attachment performance\"><h3>frame times " + Escaped(performance.name) +
                  "</h3>\n<svg class=\"frame-times\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                  coordinate(kWidth) + "\" height=\"" + coordinate(kHeight) + "\" viewBox=\"0 0 " + coordinate(kWidth) +
                  " " + coordinate(kHeight) + "\" role=\"img\" aria-label=\"frame times of baseline and actual\">" +
                  "<text x=\"2\" y=\"" + coordinate(kTop + 8) + "\">" + top + "</text><text x=\"2\" y=\"" +
                  coordinate(kHeight - kBottom) + "\">0 ms</text><text x=\"" + coordinate(kLeft) + "\" y=\"" +
                  coordinate(kHeight - 4) + "\">frames in drawing order: <tspan fill=\"#1f6fb2\">baseline</tspan> " +
                  "(on this machine) <tspan fill=\"#c0392b\">actual</tspan></text>" + line(baseline, "baseline") +
                  line(actual, "actual") + "</svg>\n";
        // Taken from the unscaled recording; the rows below apply the scale to the baseline's
        // times.
        const FrameStatistics before = StatisticsOf(performance.baseline);
        const FrameStatistics now = StatisticsOf(performance.actual);
        // The format must consume exactly two doubles, the baseline's first, and brings its own
        // cell tags. It is passed as a variable, so a compiler may not check it against the
        // arguments. The result has to fit into 96 characters, or snprintf cuts it off together
        // with its closing tag.
        const auto row = [&](const char* what, double baselineValue, double actualValue, const char* format) {
            char cells[96];
            std::snprintf(cells, sizeof(cells), format, baselineValue, actualValue);
            m_html += std::string("<tr><td>") + what + "</td>" + cells + "</tr>\n";
        };
        m_html += "<table class=\"timings\">\n<tr><th></th><th>baseline (on this machine)</th><th>actual</th></tr>\n";
        row("median", before.medianMs * scale, now.medianMs, "<td>%.3f ms</td><td>%.3f ms</td>");
        row("p90", before.p90Ms * scale, now.p90Ms, "<td>%.3f ms</td><td>%.3f ms</td>");
        row("p99", before.p99Ms * scale, now.p99Ms, "<td>%.3f ms</td><td>%.3f ms</td>");
        // A fraction shown as a percentage: 0.125 becomes "12.5%". It is not multiplied by the
        // scale, unlike the times above it.
        row("spread", 100 * before.spread, 100 * now.spread, "<td>%.1f%%</td><td>%.1f%%</td>");
        // Both values are shown as measured, the baseline's too, in spite of the column's heading.
        // Dividing the actual one by the baseline one gives the scale used above.
        row("calibration", performance.baseline.calibrationMs, performance.actual.calibrationMs,
            "<td>%.3f ms</td><td>%.3f ms</td>");
        m_html += "</table></div>\n";
    }

    // Lists every counter, also the ones that agree, so that a difference can be read next to its
    // neighbours.
    void Attach(const CountersAttachment& counters)
    {
        m_html += "<div class=\"attachment counters\"><h3>renderer counters " + Escaped(counters.name) +
                  "</h3>\n<table class=\"counters\">\n<tr><th>counter</th><th>baseline</th><th>actual</th></tr>\n";
        // The index is the only link between a value and its name, so both arrays must keep the
        // order of kRendererCounterNames.
        for (std::size_t i = 0; i < counters.baseline.size(); ++i) {
            const bool differs = counters.baseline[i] != counters.actual[i];
            m_html += std::string("<tr class=\"counter") + (differs ? " differs" : "") + "\"><td>" +
                      kRendererCounterNames[i] + "</td><td>" + std::to_string(counters.baseline[i]) + "</td><td>" +
                      std::to_string(counters.actual[i]) + "</td></tr>\n";
        }
        m_html += "</table></div>\n";
    }

    // Owned by WriteHtmlReport, which fills it before the writer is made. An attachment path
    // without an entry is shown as missing.
    const CopiedImages& m_images;
    // The page so far. The methods that write a section append to it, while TotalsMarkup,
    // LinkedImg and Img return their markup for the caller to place.
    std::string m_html;
};

} // namespace

// An error of the script itself is enough, even if it has no tests or all of them passed. Skipped
// and flaky tests do not make a script fail, and a script with neither tests nor an error has not
// failed.
bool ScriptResults::Failed() const
{
    return !error.empty() ||
           std::any_of(tests.begin(), tests.end(), [](const TestResult& test) { return test.status == TestStatus::Failed; });
}

// Gives a line such as "2 failed, 3 passed, 1 flaky: 6 tests in 2 scripts, 4.5 s". TotalsMarkup
// searches this text for a count, a space and the word, so a change of wording here has to be
// carried over there.
std::string TotalsLine(const RunResults& run)
{
    std::size_t failed = 0, passed = 0, flaky = 0, skipped = 0, tests = 0, brokenScripts = 0;
    for (const ScriptResults& script : run.scripts) {
        // A script with an error counts once here, whatever its tests did; those are still counted
        // one by one below.
        brokenScripts += script.error.empty() ? 0 : 1;
        for (const TestResult& test : script.tests) {
            ++tests;
            // Asks in the same order as StatusClass, so these totals agree with the counts beside
            // the filter boxes. Each test lands in exactly one of the four groups.
            if (test.status == TestStatus::Failed)
                ++failed;
            else if (test.status == TestStatus::Skipped)
                ++skipped;
            else
                ++(test.Flaky() ? flaky : passed);
        }
    }
    std::vector<std::string> parts;
    if (failed > 0)
        parts.push_back(std::to_string(failed) + " failed");
    // Added even at zero, unlike the other parts, so the line never begins with the colon.
    parts.push_back(std::to_string(passed) + " passed");
    if (flaky > 0)
        parts.push_back(std::to_string(flaky) + " flaky");
    if (skipped > 0)
        parts.push_back(std::to_string(skipped) + " skipped");
    if (brokenScripts > 0)
        parts.push_back(Plural(brokenScripts, "script error", "script errors"));
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : ", ") + part;
    return line + ": " + Plural(tests, "test", "tests") + " in " + Plural(run.scripts.size(), "script", "scripts") +
           ", " + Duration(run.durationMs);
}

// Copies the images first and writes the page last, since the page can only link to copies already
// noted. If a copy cannot be written, the exception leaves before index.html is touched.
void WriteHtmlReport(const RunResults& run, const std::string& folder)
{
    // Creates the report folder as well, being the parent of images.
    CreateFolders(folder + "/images");
    // Its keys point into run, which must therefore stay unmoved and unchanged until the page is
    // built.
    CopiedImages images;
    std::size_t scriptIndex = 0;
    for (const ScriptResults& script : run.scripts) {
        std::size_t testIndex = 0;
        for (const TestResult& test : script.tests) {
            // Counts attachments of every kind, not just images, so the number in a file name is
            // the attachment's position within its test.
            std::size_t attachmentIndex = 0;
            for (const Attachment& attachment : test.attachments) {
                // get_if returns a pointer into the variant, not a copy, so the path addresses
                // noted below are the ones PageWriter meets again.
                if (const auto* image = std::get_if<ImageAttachment>(&attachment)) {
                    const std::tuple<const char*, const std::string*, const ImageBytes*> files[] = {
                        {"expected", &image->expectedPath, &image->expectedBytes},
                        {"actual", &image->actualPath, &image->actualBytes},
                        {"diff", &image->diffPath, &image->diffBytes}};
                    // Each of the three files is handled on its own: one that is absent or
                    // unreadable does not keep the others from being copied.
                    for (const auto& [role, path, kept] : files) {
                        if (path->empty())
                            continue;
                        // Built from positions counted from 1, so it is unique within the report
                        // and holds no character of a test's or image's name. The actual image of
                        // the second attachment of the third test in the first script becomes
                        // "1-3-2-actual.png".
                        const std::string name = std::to_string(scriptIndex + 1) + "-" + std::to_string(testIndex + 1) +
                                                 "-" + std::to_string(attachmentIndex + 1) + "-" + role + ".png";
                        // The bytes the check made; only an attachment from elsewhere (a merged
                        // blob) has none and is read from its file.
                        std::vector<std::uint8_t> bytes;
                        // kept points to a shared pointer, so the first star reaches that pointer,
                        // which may be null, and the second reaches the bytes.
                        if (*kept) {
                            bytes = **kept;
                        } else {
                            try {
                                // Only reading is allowed to fail quietly. An error in writing the
                                // copy below is not caught and ends the report.
                                bytes = ReadFileBytes(*path, kMaxImageBytes);
                            } catch (const std::runtime_error&) {
                                continue; // shown as missing, with its path
                            }
                        }
                        WriteFileReplacing(folder + "/images/" + name, bytes);
                        // Noted only after the copy was written, so each entry stands for a file
                        // that is there. The key is the pointer itself, which is why two
                        // attachments with the same path text get an entry each.
                        images.emplace(path, name);
                        // The copy of an actual can be accepted from the report as from the
                        // results folder.
                        if (std::string(role) == "actual" && image->place.Known())
                            WriteFileReplacing(BaselineRecordPath(folder + "/images/" + name),
                                               BaselineRecordBytes(image->place));
                    }
                }
                // Advances for attachments that are not images too, which keeps the numbers equal
                // to the positions.
                ++attachmentIndex;
            }
            ++testIndex;
        }
        ++scriptIndex;
    }
    // The temporary writer lives until the end of this statement and images until the end of the
    // function, so the writer's reference holds throughout.
    WriteFileReplacing(folder + "/index.html", PageWriter(images).Page(run));
}

} // namespace Kova::Snapshot
