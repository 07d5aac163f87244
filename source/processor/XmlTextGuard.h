#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

// Checks on an XML text before it reaches the framework's parser, for the two
// kinds of text the plug-in reads from outside: state blocks and sound files.
namespace cv
{
// The parser descends recursively, one stack frame per level: a text nesting
// far deeper than our two or three levels could overflow the stack.
inline bool nestsDeeperThan (const juce::String& text, int maxDepth)
{
    int depth = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const auto next = *(p + 1);
        if (c == '<' && next != '/' && next != '?' && next != '!')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if ((c == '<' && next == '/') || (c == '/' && next == '>'))
        {
            depth = std::max (0, depth - 1);
        }
    }
    return false;
}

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
// expanded recursively), no inner processing instruction, no deep nesting.
inline bool isSafeToParse (const juce::String& text, int maxDepth = 32)
{
    return ! text.containsIgnoreCase ("<!DOCTYPE") && ! hasInnerProcessingInstruction (text)
           && ! nestsDeeperThan (text, maxDepth);
}
} // namespace cv
