#pragma once

#include <QString>
#include <QStringView>

// What an HTML document says, as plain text.
struct HtmlText {
    // "\n" line ends, no blanks at a line's end, no empty lines before or after.
    QString text;
    // The document was longer than MaxHtmlCharacters: the rest is not read.
    bool cut = false;
    // Every look at a character of the document, counted: the work the reading took.
    qsizetype steps = 0;
};

// Past this the text of a document is not worth the wait.
inline constexpr qsizetype MaxHtmlCharacters = 4 * 1024 * 1024;

// Reads a document as a browser lays out its text, in one pass that keeps no
// stack of open elements, so that its work grows with its length and with
// nothing else, however deep its nesting: tags and comments leave nothing;
// what script, style, title, template, iframe, noembed and noframes hold is
// skipped; block elements (p, div, li, tr, h1 to h6, blockquote, pre,
// table...) start a line and a br ends one; table cells are set apart by a
// blank; a run of blanks and line ends is one blank, none at a line's start,
// except inside pre, which keeps them; character references are resolved, a
// no-break space as a blank.
HtmlText ReadHtmlText(QStringView html);
