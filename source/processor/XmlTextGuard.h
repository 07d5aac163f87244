#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <initializer_list>

// Checks on an XML text before it reaches the framework's parser, for the two
// kinds of text the plug-in reads from outside: state blocks and sound files.
namespace cv
{
namespace xmlguard
{
// Walks a text the way the framework's parser reads it, without recursion. The
// parser descends one stack frame per element level, and quoted values,
// comments, CDATA and unknown entities (which it skips up to the next ';') can
// hide any number of "</" or "/>": only a walk that follows its grammar counts
// the levels it will really reach. Whatever the walk does not follow exactly is
// refused: entities other than the five named ones and character references,
// processing instructions after the root has begun, document types, and tags
// or attributes the parser takes as errors. Every text the framework's writer
// produces passes.
class PlainWalk
{
public:
    explicit PlainWalk (const juce::String& text) : p (text.getCharPointer()) {}

    // True when the text is plain XML whose root nests at most maxDepth levels.
    bool withinDepth (int maxDepth)
    {
        if (! skipProlog())
            return false;

        int depth = 0;
        for (;;)
        {
            bool selfClosed = false;
            if (! skipStartTag (selfClosed))
                return false;
            if (! selfClosed && ++depth > maxDepth)
                return false;
            if (depth == 0)
                return true; // a self-closed root: the parser reads no further

            // Content up to the next start tag; end tags close levels.
            for (;;)
            {
                if (p.isEmpty())
                    return false;
                if (*p == '&')
                {
                    if (! skipEntity())
                        return false;
                }
                else if (*p != '<')
                {
                    ++p;
                }
                else if (at ("</"))
                {
                    // The parser takes everything up to the next '>' as the end tag.
                    if (! skipConstruct ("</", ">"))
                        return false;
                    if (--depth == 0)
                        return true; // what follows the root is never read
                }
                else if (at ("<!--"))
                {
                    if (! skipConstruct ("<!--", "-->"))
                        return false;
                }
                else if (at ("<![CDATA["))
                {
                    if (! skipConstruct ("<![CDATA[", "]]>"))
                        return false;
                }
                else
                {
                    break; // a start tag, or what skipStartTag refuses
                }
            }
        }
    }

private:
    juce::String::CharPointerType p;

    // White space and name characters exactly as the parser takes them.
    static bool isSpace (juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace (c); }

    static bool isNameChar (juce::juce_wchar c)
    {
        if (c >= 160)
            return juce::CharacterFunctions::isLetterOrDigit (c);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    bool at (const char* literal) const
    {
        auto q = p;
        for (; *literal != 0; ++literal, ++q)
            if (*q != static_cast<juce::juce_wchar> (static_cast<unsigned char> (*literal)))
                return false;
        return true;
    }

    void skip (size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            ++p;
    }

    // p on the opening literal of a construct: to just after its closing one,
    // searched for after the opening, as the parser does ("<!-->" is no comment).
    bool skipConstruct (const char* opening, const char* closing)
    {
        skip (std::strlen (opening));
        for (; ! p.isEmpty(); ++p)
            if (at (closing))
            {
                skip (std::strlen (closing));
                return true;
            }
        return false;
    }

    void skipSpace()
    {
        while (isSpace (*p))
            ++p;
    }

    bool skipName()
    {
        if (! isNameChar (*p))
            return false;
        while (isNameChar (*p))
            ++p;
        return true;
    }

    // White space, comments and the XML declaration before the root.
    bool skipProlog()
    {
        for (;;)
        {
            skipSpace();
            if (at ("<!--"))
            {
                if (! skipConstruct ("<!--", "-->"))
                    return false;
            }
            else if (at ("<?"))
            {
                if (! skipConstruct ("<?", "?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    // p on '&': one of the five named entities, or a character reference of at
    // most 12 decimal or 8 hexadecimal digits (the parser's own limits).
    bool skipEntity()
    {
        ++p;
        for (auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (at (named))
            {
                skip (std::strlen (named));
                return true;
            }
        if (*p != '#')
            return false;
        ++p;
        const bool hex = *p == 'x';
        if (hex)
            ++p;
        juce::int64 code = 0;
        int digits = 0;
        for (;; ++p, ++digits)
        {
            const auto value = juce::CharacterFunctions::getHexDigitValue (*p);
            if (value < 0 || (! hex && value > 9))
                break;
            code = code * (hex ? 16 : 10) + value;
            if (code > 0x10ffff || digits >= (hex ? 8 : 12))
                return false;
        }
        if (digits == 0 || code == 0 || *p != ';')
            return false;
        ++p;
        return true;
    }

    // p on '<': the name, attributes with quoted values, then '>' or "/>".
    bool skipStartTag (bool& selfClosed)
    {
        if (*p != '<')
            return false;
        ++p;
        if (! skipName())
            return false;

        for (;;)
        {
            skipSpace();
            if (at ("/>"))
            {
                skip (2);
                selfClosed = true;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                return true;
            }
            if (! skipName())
                return false;
            skipSpace();
            if (*p != '=')
                return false;
            ++p;
            skipSpace();
            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return false;
            ++p;
            while (*p != quote)
            {
                if (p.isEmpty())
                    return false;
                if (*p != '&')
                    ++p;
                else if (! skipEntity())
                    return false;
            }
            ++p;
        }
    }
};
} // namespace xmlguard

// A processing instruction followed by text inside an element sends the parser
// round for ever (it skips the instruction, then steps back before it to read
// the text). Our texts carry one only: the XML declaration at the start.
inline bool hasInnerProcessingInstruction (const juce::String& text)
{
    const auto body = text.trimStart();
    const int afterDeclaration = body.startsWith ("<?") ? body.indexOf (2, "?>") : 0;
    return afterDeclaration < 0 || body.indexOf (afterDeclaration, "<?") >= 0;
}

// Whether the parser may be given the text: no document type (its entities are
// expanded recursively), no inner processing instruction, plain XML no deeper
// than maxDepth levels.
inline bool isSafeToParse (const juce::String& text, int maxDepth = 32)
{
    return ! text.containsIgnoreCase ("<!DOCTYPE") && ! hasInnerProcessingInstruction (text)
           && xmlguard::PlainWalk (text).withinDepth (maxDepth);
}
} // namespace cv
