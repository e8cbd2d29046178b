#include "message/htmltext.h"

#include "message/htmlentities.h"
#include "session/hexdigits.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {
// No element this reader tells apart has a longer name, and no reference.
constexpr size_t MaxTagName = 10;
constexpr qsizetype MaxReferenceName = 8;

// Sorted, for a binary search.
constexpr std::array<std::u16string_view, 43> BlockElements = {
    u"address", u"article", u"aside",   u"blockquote", u"body",    u"caption", u"center", u"dd",
    u"details", u"dialog",  u"dir",     u"div",        u"dl",      u"dt",      u"fieldset", u"figcaption",
    u"figure",  u"footer",  u"form",    u"h1",         u"h2",      u"h3",      u"h4",     u"h5",
    u"h6",      u"header",  u"hgroup",  u"hr",         u"html",    u"legend",  u"li",     u"listing",
    u"main",    u"menu",    u"nav",     u"ol",         u"p",       u"pre",     u"section", u"summary",
    u"table",   u"tr",      u"ul",
};
// What these hold is never shown, and is no markup either.
constexpr std::array<std::u16string_view, 7> SkippedElements = {
    u"iframe", u"noembed", u"noframes", u"script", u"style", u"template", u"title",
};

template <size_t Size>
bool IsOneOf(const std::array<std::u16string_view, Size> &names, std::u16string_view name)
{
    return std::binary_search(names.begin(), names.end(), name);
}

bool IsHtmlSpace(char32_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiLetterOrDigit(char16_t c)
{
    return IsAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

char16_t AsciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

bool IsPreformatted(std::u16string_view name)
{
    return name == u"pre" || name == u"listing";
}

// The lines of text as they are laid out. Line ends and blanks are owed, not
// written, until text follows them, so that a run of them is one.
class Layout {
public:
    void Character(char32_t c)
    {
        Settle();
        if (c == 0x00A0)
            m_text += u' ';
        else if (QChar::requiresSurrogates(c))
            m_text += QChar::fromUcs4(c);
        else
            m_text += QChar(char16_t(c));
    }

    // Characters that are neither blanks nor line ends.
    void Characters(QStringView run)
    {
        Settle();
        m_text += run;
    }

    void Reserve(qsizetype size) { m_text.reserve(size); }

    void Blank() { m_blank = true; }

    void BlockEdge() { m_breaks = std::max(m_breaks, qsizetype(1)); }

    void LineBreak() { ++m_breaks; }

    QString Finish()
    {
        TrimLineEnd();
        return m_text;
    }

private:
    void Settle()
    {
        if (m_text.isEmpty()) {
            m_breaks = 0;
        } else if (m_breaks > 0) {
            TrimLineEnd();
            m_text.resize(m_text.size() + m_breaks, u'\n');
            m_breaks = 0;
        } else if (m_blank) {
            m_text += u' ';
        }
        m_blank = false;
    }

    void TrimLineEnd()
    {
        qsizetype end = m_text.size();
        while (end > 0 && m_text.at(end - 1) == u' ')
            --end;
        m_text.truncate(end);
    }

    QString m_text;
    qsizetype m_breaks = 0;
    bool m_blank = false;
};

// A tag's name in lower case; empty when it is longer than any name told apart.
class TagName {
public:
    void Add(char16_t c)
    {
        if (m_size < MaxTagName)
            m_letters[m_size] = AsciiLower(c);
        ++m_size;
    }
    std::u16string_view View() const
    {
        return m_size <= MaxTagName ? std::u16string_view(m_letters.data(), m_size) : std::u16string_view();
    }

private:
    std::array<char16_t, MaxTagName> m_letters{};
    size_t m_size = 0;
};

class Reader {
public:
    explicit Reader(QStringView html)
        : m_html(html.left(MaxHtmlCharacters))
    {
        m_layout.Reserve(m_html.size());
    }

    HtmlText Read()
    {
        while (m_pos < m_html.size()) {
            const char16_t c = At(m_pos);
            if (c == u'<') {
                ReadMarkup();
            } else if (c == u'&') {
                ReadReference();
            } else if (IsPlain(c)) {
                const qsizetype start = m_pos;
                while (++m_pos < m_html.size() && IsPlain(At(m_pos))) {
                }
                m_layout.Characters(m_html.sliced(start, m_pos - start));
            } else {
                ++m_pos;
                // A CR LF is one line end, and so is a CR alone.
                if (c == u'\r' && At(m_pos) == u'\n')
                    ++m_pos;
                Text(c == u'\r' ? u'\n' : c);
            }
        }
        return {m_layout.Finish(), false, m_steps};
    }

private:
    // Every look at the document is counted here, or where a run of it is copied; nothing past its end.
    char16_t At(qsizetype index)
    {
        ++m_steps;
        return index < m_html.size() ? m_html.at(index).unicode() : u'\0';
    }

    bool AtEnd() const { return m_pos >= m_html.size(); }

    // Text that goes out as it stands, in runs.
    bool IsPlain(char16_t c) const
    {
        if (c == u'<' || c == u'&' || c == u'\r' || c == u'\n' || c == 0x00A0)
            return false;
        return m_preformatted > 0 || !IsHtmlSpace(c);
    }

    void Text(char32_t c)
    {
        if (m_preformatted > 0 && c == u'\n')
            m_layout.LineBreak();
        else if (m_preformatted == 0 && IsHtmlSpace(c))
            m_layout.Blank();
        else
            m_layout.Character(c);
    }

    void ReadMarkup()
    {
        const char16_t next = At(m_pos + 1);
        if (IsAsciiLetter(next)) {
            ++m_pos;
            TagName name;
            if (ReadTag(name))
                StartTag(name.View());
        } else if (next == u'/' && IsAsciiLetter(At(m_pos + 2))) {
            m_pos += 2;
            TagName name;
            if (ReadTag(name))
                EndTag(name.View());
        } else if (next == u'/' && At(m_pos + 2) == u'>') {
            m_pos += 3;
        } else if (next == u'!' && At(m_pos + 2) == u'-' && At(m_pos + 3) == u'-') {
            SkipComment();
        } else if ((next == u'!' || next == u'?' || next == u'/') && m_pos + 2 < m_html.size()) {
            // A doctype, a processing instruction, a CDATA section, a broken end tag.
            SkipPast(u'>');
        } else {
            ++m_pos;
            Text(u'<');
        }
    }

    // From the tag's name to its ">", attributes passed over; false when the document ends first.
    bool ReadTag(TagName &name)
    {
        char16_t c = 0;
        while (!AtEnd() && !IsHtmlSpace(c = At(m_pos)) && c != u'/' && c != u'>') {
            name.Add(c);
            ++m_pos;
        }
        while (!AtEnd()) {
            c = At(m_pos);
            if (c == u'>') {
                ++m_pos;
                return true;
            }
            if (IsHtmlSpace(c) || c == u'/') {
                ++m_pos;
                continue;
            }
            // An attribute's name runs to a blank, "/", ">" or "=", an "=" of its own first.
            ++m_pos;
            while (!AtEnd() && !IsHtmlSpace(c = At(m_pos)) && c != u'/' && c != u'>' && c != u'=')
                ++m_pos;
            SkipBlanks();
            if (AtEnd() || At(m_pos) != u'=')
                continue;
            ++m_pos;
            SkipBlanks();
            if (AtEnd())
                break;
            c = At(m_pos);
            if (c == u'"' || c == u'\'') {
                // Quoted, the value may hold ">".
                ++m_pos;
                SkipPast(c);
            } else {
                while (!AtEnd() && !IsHtmlSpace(c = At(m_pos)) && c != u'>')
                    ++m_pos;
            }
        }
        return false;
    }

    void SkipBlanks()
    {
        while (!AtEnd() && IsHtmlSpace(At(m_pos)))
            ++m_pos;
    }

    void SkipPast(char16_t end)
    {
        while (!AtEnd() && At(m_pos) != end)
            ++m_pos;
        if (!AtEnd())
            ++m_pos;
    }

    // "<!--" to "-->"; "<!-->" and "<!--->" are empty comments, and one never closed runs to the end.
    void SkipComment()
    {
        m_pos += 4;
        int dashes = 2;
        while (!AtEnd()) {
            const char16_t c = At(m_pos++);
            if (c == u'>' && dashes >= 2)
                return;
            dashes = c == u'-' ? dashes + 1 : 0;
        }
    }

    // Up to the "<" of the closing tag, or to the end when there is none.
    void SkipRawText(std::u16string_view name)
    {
        while (!AtEnd()) {
            if (At(m_pos) != u'<' || At(m_pos + 1) != u'/') {
                ++m_pos;
                continue;
            }
            qsizetype next = m_pos + 2;
            size_t matched = 0;
            while (matched < name.size() && AsciiLower(At(next)) == name[matched]) {
                ++next;
                ++matched;
            }
            const char16_t after = At(next);
            if (matched == name.size() && (next >= m_html.size() || IsHtmlSpace(after) || after == u'/' || after == u'>'))
                return;
            // What did not match holds no "<" but at the end, where the next closing tag may start.
            m_pos = next;
        }
    }

    void StartTag(std::u16string_view name)
    {
        if (IsOneOf(SkippedElements, name)) {
            SkipRawText(name);
        } else if (name == u"br") {
            m_layout.LineBreak();
        } else if (name == u"td" || name == u"th") {
            m_layout.Blank();
        } else if (IsOneOf(BlockElements, name)) {
            m_layout.BlockEdge();
            if (IsPreformatted(name)) {
                ++m_preformatted;
                // The line end right after the tag is none of the text.
                if (!AtEnd() && At(m_pos) == u'\r')
                    ++m_pos;
                if (!AtEnd() && At(m_pos) == u'\n')
                    ++m_pos;
            }
        }
    }

    void EndTag(std::u16string_view name)
    {
        if (name == u"br") {
            m_layout.LineBreak();
        } else if (name == u"td" || name == u"th") {
            m_layout.Blank();
        } else if (IsOneOf(BlockElements, name)) {
            m_layout.BlockEdge();
            if (IsPreformatted(name) && m_preformatted > 0)
                --m_preformatted;
        }
    }

    // "&name;", "&#number;" or "&#xhex;", the ";" left out as older mail does; anything else is text.
    void ReadReference()
    {
        const qsizetype start = m_pos++;
        if (At(m_pos) == u'#') {
            ReadNumberedReference(start);
            return;
        }
        while (!AtEnd() && m_pos - start <= MaxReferenceName && IsAsciiLetterOrDigit(At(m_pos)))
            ++m_pos;
        const char16_t named = NamedCharacter(m_html.sliced(start + 1, m_pos - start - 1));
        if (named == u'\0') {
            TextFrom(start);
            return;
        }
        if (!AtEnd() && At(m_pos) == u';')
            ++m_pos;
        Text(named);
    }

    void ReadNumberedReference(qsizetype start)
    {
        ++m_pos;
        const bool hex = !AtEnd() && AsciiLower(At(m_pos)) == u'x';
        if (hex)
            ++m_pos;
        const qsizetype digitsStart = m_pos;
        quint32 number = 0;
        while (!AtEnd()) {
            const char16_t c = At(m_pos);
            const int digit = hex ? HexDigitValue(c) : (c >= u'0' && c <= u'9' ? c - u'0' : -1);
            if (digit < 0)
                break;
            // Past the last code point, every number reads the same.
            number = std::min<quint32>(number * (hex ? 16 : 10) + quint32(digit), 0x110000);
            ++m_pos;
        }
        if (m_pos == digitsStart) {
            TextFrom(start);
            return;
        }
        if (!AtEnd() && At(m_pos) == u';')
            ++m_pos;
        Text(NumberedCharacter(number));
    }

    // What was read from start on, as it stands: "&", "#", letters and digits.
    void TextFrom(qsizetype start)
    {
        m_steps += m_pos - start;
        m_layout.Characters(m_html.sliced(start, m_pos - start));
    }

    QStringView m_html;
    qsizetype m_pos = 0;
    qsizetype m_steps = 0;
    int m_preformatted = 0;
    Layout m_layout;
};
} // namespace

HtmlText ReadHtmlText(QStringView html)
{
    HtmlText read = Reader(html).Read();
    read.cut = html.size() > MaxHtmlCharacters;
    return read;
}
