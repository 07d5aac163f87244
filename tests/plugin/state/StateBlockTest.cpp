/*
 * Checks the layout of a saved state block, what a save followed by a restore brings back, and
 * which blocks a restore must leave without effect. Processors are given non-default values and a
 * response id, so that a restored or untouched setting can be told from a default. The tests then
 * pass real, patched or hand-wrapped blocks to restore and look at parameters, requested id and
 * lock. An accepted restore sets the send mode lock, which therefore doubles as the sign that a
 * block was applied.
 */
#include "plugin/ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

using namespace plugintest;

namespace
{
// Reads the length at byte 4 and takes that many bytes from byte 8 as UTF-8. Neither is checked
// against the block's size, so pass only blocks with a full header and a true length, as a save
// produces.
juce::String textOf (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    return juce::String::fromUTF8 (bytes + 8, static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4)));
}

// Writes all the openings, then as many closings: nested (2) gives "<a><a></a></a>". A longer open
// string can carry decoy marks at every level while the real depth stays the same.
std::string nested (int depth, const std::string& open = "<a>", const std::string& close = "</a>")
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += open;
    for (int i = 0; i < depth; ++i)
        s += close;
    return s;
}
} // namespace

TEST (StateBlock, LayoutIsTheFrameworksXmlInBinaryWrapping)
{
    CalvetraProcessor p;
    juce::MemoryBlock block ("earlier contents", 16); // replaced, not appended to
    p.getStateInformation (block);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // The wrapping takes 9 bytes: 4 of magic, 4 of length and a closing zero. This is an ASSERT
    // because the reads below index into the block and need those bytes to exist.
    ASSERT_GT (block.getSize(), 9u);

    EXPECT_EQ (0, std::memcmp (bytes, "VC2!", 4)); // 0x21324356 little-endian
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The length counts the text alone, so a block of 109 bytes must say 100, with the text in
    // bytes 8 to 107 and the zero at 108.
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[8 + length], 0);
    EXPECT_EQ (nullptr, std::memchr (bytes + 8, 0, length));

    const auto text = textOf (block);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CALVETRA ")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("ir"), "qv:0");
    juce::StringArray ids;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        ids.add (child->getStringAttribute ("id"));
    // The fixture table holds 18 different ids, so this count together with the loop below rules
    // out missing, extra and repeated parameters.
    EXPECT_EQ (ids.size(), 18);
    for (const auto& s : nonDefaults())
        EXPECT_TRUE (ids.contains (s.id)) << s.id;
}

// The id has to reach the block without being left behind as a property of the tree the processor
// keeps using.
TEST (StateBlock, SavingLeavesTheLiveTreeWithoutTheIrProperty)
{
    CalvetraProcessor p;
    p.irLoader.request ("qv:4");
    const auto xml = juce::parseXML (textOf (stateOf (p)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("ir"), "qv:4");
    EXPECT_FALSE (p.parameters().state.hasProperty ("ir"));
}

TEST (StateBlock, FreshInstanceRestoresAnotherFreshInstance)
{
    CalvetraProcessor saved, restored;
    // Moves the target away from the defaults first; otherwise a restore that did nothing would
    // pass too.
    apply (restored, nonDefaults());
    restored.irLoader.request ("qv:7");
    restore (restored, stateOf (saved));

    auto expected = Snapshot::of (saved);
    // The lock is a result of restoring, not something copied from the saved instance, so the
    // expected snapshot sets it by hand.
    expected.locked = true;
    EXPECT_TRUE (Snapshot::of (restored) == expected);
    EXPECT_EQ (restored.irLoader.requested(), "qv:0");
}

TEST (StateBlock, EveryValueAndTheIrComeBack)
{
    CalvetraProcessor saved;
    apply (saved, nonDefaults());
    saved.irLoader.request ("/tmp/QV IR/Sala grande.wav");
    const auto block = stateOf (saved);

    CalvetraProcessor restored;
    restore (restored, block);
    // The tolerance grows with the value but never drops below 1e-5: 4000 for "hicut" allows 0.04,
    // while 0.6 for "mix" allows 0.00001.
    for (const auto& s : nonDefaults())
    {
        // Values travel as decimal text of a float: a relative 1e-5 covers it.
        EXPECT_NEAR (plain (restored, s.id), s.value, 1e-5f * std::max (1.0f, std::abs (s.value))) << s.id;
    }
    EXPECT_EQ (restored.irLoader.requested(), "/tmp/QV IR/Sala grande.wav");
    EXPECT_TRUE (restored.isSendModeLocked());
}

// Blocks that must change nothing: parameters, the requested response and the lock stay.
TEST (StateBlock, RejectedBlocksChangeNothing)
{
    CalvetraProcessor source;
    apply (source, nonDefaults());
    const auto good = stateOf (source);
    const auto* goodBytes = static_cast<const char*> (good.getData());

    auto prefix = [&] (size_t n) { return juce::MemoryBlock (goodBytes, n); };
    // Overwrites bytes in a copy, leaving the good block intact for the other cases. The offset
    // plus the patch must fit inside the block, as nothing here checks it.
    auto patched = [&] (size_t offset, std::vector<juce::uint8> with)
    {
        juce::MemoryBlock b (good);
        std::memcpy (static_cast<char*> (b.getData()) + offset, with.data(), with.size());
        return b;
    };

    struct Case
    {
        const char* what;
        // Each block is built only when its case runs, so the very large nested texts do not all
        // exist at once. The lambdas capture by reference and must run while the good block and
        // both helpers are alive.
        std::function<juce::MemoryBlock()> make;
    };
    // The list goes from cut headers through wrong magic and length to bad XML and excessive
    // depth. The case with 33 levels is one more than the deepest tree accepted in the last test,
    // so the two together pin the limit. The halved block fails because its text is cut, not
    // merely because its length field is too large.
    const std::vector<Case> cases {
        { "0 bytes", [&] { return prefix (0); } },
        { "1 byte", [&] { return prefix (1); } },
        { "4 bytes", [&] { return prefix (4); } },
        { "7 bytes", [&] { return prefix (7); } },
        { "8 bytes", [&] { return prefix (8); } },
        { "another magic", [&] { return patched (0, { 'V', 'C', '3', '!' }); } },
        { "magic byte-swapped", [&] { return patched (0, { '!', '2', 'C', 'V' }); } },
        { "zero length", [&] { return patched (4, { 0, 0, 0, 0 }); } },
        { "length beyond the bytes present", [&] { return prefix (good.getSize() / 2); } },
        { "not XML", [&] { return wrapText ("QV-Calvetra, stato del suono"); } },
        { "declaration only", [&] { return wrapText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"); } },
        { "comment only", [&] { return wrapText ("<!-- CALVETRA -->"); } },
        { "unclosed root", [&] { return wrapText ("<CALVETRA ir=\"qv:2\"><PARAM id=\"mix\" value=\"1\"/>"); } },
        { "invalid UTF-8", [&] { return wrapText ("<CALVETRA ir=\"qv:\xC3\x28\"><PARAM id=\"mix\" value=\"1\"/></CALVETRA>"); } },
        { "self-referencing entity",
          [&] { return wrapText ("<!DOCTYPE CALVETRA [<!ENTITY e \"&e;\">]><CALVETRA ir=\"&e;\"><PARAM id=\"mix\" value=\"1\"/></CALVETRA>"); } },
        { "nested 200000 deep", [&] { return wrapText (nested (200000)); } },
        { "nested 33 deep", [&] { return wrapText (nested (33)); } },
        // Closing marks where the parser does not look for tags cannot hide the depth.
        { "nested deep, \"/>\" in a value", [&] { return wrapText (nested (200000, "<a v=\"/>\">")); } },
        { "nested deep, \"</a>\" in a value", [&] { return wrapText (nested (200000, "<a v='</a>'>")); } },
        { "nested deep, \"/>\" in the text", [&] { return wrapText (nested (200000, "<a>/>")); } },
        { "nested deep, end tags in comments", [&] { return wrapText (nested (200000, "<a><!--></a>-->")); } },
        { "nested deep, end tags in CDATA", [&] { return wrapText (nested (200000, "<a><![CDATA[</a>]]>")); } },
        { "nested deep, an entity skipping to ';'", [&] { return wrapText (nested (200000, "<a v=\"&e\"></a>;\">")); } },
    };

    for (const auto& c : cases)
    {
        CalvetraProcessor p;
        apply (p, nonDefaults());
        // No block in the list carries this id, so any leak from a refused block would show in the
        // snapshot.
        p.irLoader.request ("qv:5");
        const auto before = Snapshot::of (p);
        const auto block = c.make();
        // The verdict and the effect are checked separately: decodeState must refuse the block,
        // and restoring it must also leave the processor unchanged.
        EXPECT_FALSE (CalvetraProcessor::decodeState (block.getData(), static_cast<int> (block.getSize())).isValid()) << c.what;
        restore (p, block);
        EXPECT_TRUE (Snapshot::of (p) == before) << c.what;
    }
}

TEST (StateBlock, LengthFieldLargerThanTheDataUsesTheBytesPresent)
{
    CalvetraProcessor source;
    apply (source, nonDefaults());
    auto block = stateOf (source);
    // 0xFFFFFFF0 as an unsigned little-endian length: far more than the block holds.
    const juce::uint8 huge[] = { 0xF0, 0xFF, 0xFF, 0xFF };
    // Only the length field changes; the text and its closing zero stay whole. Read as a signed
    // int the value would be -16, so this also covers a length mistaken for negative.
    std::memcpy (static_cast<char*> (block.getData()) + 4, huge, 4);

    CalvetraProcessor p;
    restore (p, block);
    EXPECT_TRUE (p.isSendModeLocked());
    EXPECT_NEAR (plain (p, "mix"), 0.6f, 1e-5f);
}

// Whatever the framework's writer puts in a block comes back: identifiers with
// quotes, markup characters, line breaks and non-ASCII letters, and trees as
// deep as the restore accepts.
TEST (StateBlock, AwkwardIdentifiersAndDeepButAcceptedTreesComeBack)
{
    // The last identifier contains the endings of a tag, a CDATA section, a comment and a
    // processing instruction. Inside an attribute they are plain text and must not upset the depth
    // check.
    const std::vector<juce::String> identifiers {
        juce::String::fromUTF8 ("/home/u/Musica/QV IR/\"Sala\" <grande> & 'vuota'.wav"),
        juce::String::fromUTF8 ("/home/u/Musica/QV IR/Città\n\tdue righe — 😀.aif"),
        "/tmp/a/>/</b]]>-->?>.wav",
    };
    for (const auto& id : identifiers)
    {
        CalvetraProcessor saved;
        apply (saved, nonDefaults());
        saved.irLoader.request (id);
        CalvetraProcessor restored;
        restore (restored, stateOf (saved));
        EXPECT_EQ (restored.irLoader.requested(), id);
        EXPECT_NEAR (plain (restored, "lowcut"), 300.0f, 0.01f) << id;
        EXPECT_TRUE (restored.isSendModeLocked()) << id;
    }

    // 32 levels below the declaration: the root, its PARAM and 30 more.
    CalvetraProcessor p;
    // The declaration and the comment before the root do not count as levels: 1 + 1 + 30 makes 32.
    // The PARAM still takes effect although it has children.
    const auto deep = wrapText ("<?xml version=\"1.0\"?> <!-- a comment --> <CALVETRA ir=\"qv:4\"><PARAM id=\"mix\" value=\"0.9\">"
                                + nested (30) + "</PARAM></CALVETRA>");
    restore (p, deep);
    EXPECT_EQ (p.irLoader.requested(), "qv:4");
    EXPECT_NEAR (plain (p, "mix"), 0.9f, 1e-5f);
}
