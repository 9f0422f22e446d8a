// The SGR parser: what a terminal program writes, as runs of text with
// their attributes, written here compactly: {attributes}text per run.
#include <gtest/gtest.h>

#include <ostrel/sgr.hpp>

using namespace Ostrel;

namespace {

// An indexed colour becomes its decimal number. Any other kind is written as #rrggbb, so the text
// means nothing for a default colour and the caller has to leave that one out.
std::string Describe(const TTextColour& C) {
    if (C.Kind == ckIndexed) return std::to_string(C.Index);
    // A hash sign, three pairs of hex digits and the closing null fill the eight bytes exactly.
    // The 02 width keeps leading zeros: 1, 2, 3 gives #010203.
    char rgb[8];
    std::snprintf(rgb, sizeof rgb, "#%02x%02x%02x", C.Red, C.Green, C.Blue);
    return rgb;
}

// The order of the add calls fixes the order of the names, whatever order the codes came in: the
// sequence 1;31 sets bold first, yet reads {fg=1,bold}. Expected strings in the table depend on
// this order. With nothing set the result is {}.
std::string Describe(const TTextAttributes& A) {
    std::string d;
    const auto add = [&](bool On, const std::string& Name) {
        if (!On) return;
        if (!d.empty()) d += ',';
        d += Name;
    };
    // The name is built before add looks at its condition, so a default colour is described too
    // and that text is then dropped.
    add(A.Foreground.Kind != ckDefault, "fg=" + Describe(A.Foreground));
    add(A.Background.Kind != ckDefault, "bg=" + Describe(A.Background));
    add(A.Bold, "bold");
    add(A.Faint, "faint");
    add(A.Italic, "italic");
    add(A.Underline, "under");
    add(A.Blink, "blink");
    add(A.Inverse, "inverse");
    add(A.Hidden, "hidden");
    add(A.Strikeout, "strike");
    return "{" + d + "}";
}

// The chunks parsed one after another by one parser, each chunk's runs
// described in turn and the chunks' descriptions joined by |.
std::string ParseChunks(const std::vector<std::string>& Chunks) {
    // One parser serves all chunks, because attributes and an unfinished sequence have to carry
    // over from one Parse call to the next.
    TSgrParser parser;
    std::string described;
    for (std::size_t i = 0; i < Chunks.size(); ++i) {
        // The bar depends on the chunk's position, not on its runs, so a chunk without text still
        // shows: the three chunks of "split after CSI" give ||{under}b.
        if (i > 0) described += '|';
        for (const TTextRun& run : parser.Parse(Chunks[i])) described += Describe(run.Attributes) + run.Text;
    }
    return described;
}

// One row of the table. A single chunk tests parsing alone; several test what the parser keeps
// between calls.
struct TCase {
    const char* Name;
    std::vector<std::string> Chunks;
    const char* Expected;
};

// Expected is in the notation of ParseChunks. Some literals are broken in two after a hex escape,
// since \x takes in every hex digit that follows: without the break, the 7 after \x1B would become
// part of the escape.
const TCase Cases[] = {
    {"plain text", {"plain\ttext"}, "{}plain\ttext"},
    {"eight colours and reset",
     {"\x1B[31mred\x1B[0m \x1B[42mon green\x1B[m."},
     "{fg=1}red{} {bg=2}on green{}."},
    {"every attribute on",
     {"\x1B[1;2;3;4;5;7;8;9mx"},
     "{bold,faint,italic,under,blink,inverse,hidden,strike}x"},
    {"every attribute off", {"\x1B[1;2;3;4;5;7;8;9;22;23;24;25;27;28;29mx"}, "{}x"},
    {"21 underlines, 6 blinks", {"\x1B[21;6mx"}, "{under,blink}x"},
    {"bright colours", {"\x1B[97;100mx"}, "{fg=15,bg=8}x"},
    {"default colours", {"\x1B[31;41;1m\x1B[39;49mx"}, "{bold}x"},
    {"256 colours", {"\x1B[38;5;208;48;5;17mx"}, "{fg=208,bg=17}x"},
    {"24-bit colours", {"\x1B[38;2;1;2;3;48;2;255;128;0mx"}, "{fg=#010203,bg=#ff8000}x"},
    {"colon forms",
     {"\x1B[38:2::10:20:30;48:5:99mx\x1B[38:2:1:2:3mz"},
     "{fg=#0a141e,bg=99}x{fg=#010203,bg=99}z"},
    {"empty parameters are 0", {"\x1B[1m\x1B[;4mx"}, "{under}x"},
    {"a reset among parameters", {"\x1B[1;0;4mx"}, "{under}x"},
    {"underline styles", {"\x1B[4:3mx\x1B[4:0my"}, "{under}x{}y"},
    {"underline colour read and left", {"\x1B[58;5;1;1mx\x1B[58:2::1:2:3;3my"}, "{bold}x{bold,italic}y"},
    {"alike runs join", {"\x1B[31ma\x1B[31mb\x1B[1m\x1B[22mc"}, "{fg=1}abc"},
    // Malformed and cut-short colours.
    {"palette index out of range", {"\x1B[38;5;300;1mx"}, "{bold}x"},
    {"24-bit value out of range", {"\x1B[38;2;300;0;0;1mx"}, "{bold}x"},
    {"256 colours cut short", {"\x1B[38;5mx"}, "{}x"},
    {"24-bit cut short", {"\x1B[48;2;1;2mx"}, "{}x"},
    {"colour of an unknown kind ends the sequence", {"\x1B[38;7;1mx"}, "{}x"},
    {"a huge number", {"\x1B[99999999999999999999999;1mx"}, "{bold}x"},
    {"unknown codes", {"\x1B[10;26;50;1mx"}, "{bold}x"},
    // Other control sequences are dropped.
    {"cursor and erase", {"\x1B[2J\x1B[H\x1B[10;20Hx\x1B[K"}, "{}x"},
    {"private sequences", {"\x1B[?25l\x1B[?1049hx\x1B[>4;1m"}, "{}x"},
    {"intermediates make it no SGR", {"\x1B[1 qx\x1B[1$m"}, "{}x"},
    {"OSC ended by BEL and by ST", {"\x1B]0;title\x07\x1B]8;;http://a/\x1B\\link\x1B]8;;\x1B\\"}, "{}link"},
    {"DCS, SOS, PM, APC", {"\x1BP1$r\x1B\\a\x1BXs\x1B\\b\x1B^p\x1B\\c\x1B_a\x1B\\d"}, "{}abcd"},
    {"other escape sequences",
     {"\x1B(Ba\x1B=b\x1B>\x1B"
      "7c\x1B"
      "8\x1BM\x1B#8d"},
     "{}abcd"},
    {"ESC c resets",
     {"\x1B[1;31mx\x1B"
      "cy"},
     "{fg=1,bold}x{}y"},
    {"other controls",
     {"a\bb\x07"
      "c\x01\x7F"
      "d"},
     "{}abcd"},
    {"ESC inside a CSI starts anew", {"\x1B[31\x1B[1mx"}, "{bold}x"},
    {"CAN and SUB cancel", {"\x1B[31\x18x\x1B]0;t\x1Ay"}, "{}xy"},
    {"a control inside a CSI is dropped",
     {"\x1B[3\x07"
      "1mx"},
     "{fg=1}x"},
    {"UTF-8 after ESC shows",
     {"\x1B\xC3\xA9\x1B[3\xC3\xA9"
      "1m"},
     "{}\xC3\xA9\xC3\xA9"
     "1m"},
    {"UTF-8 inside an OSC is dropped", {"\x1B]0;\xC3\xA9\x07x"}, "{}x"},
    {"ESC ending a string begins a sequence", {"\x1B]0;t\x1B[1mx"}, "{bold}x"},
    {"too many parameters", {"\x1B[" + std::string(2 * TSgrParser::MaximumParameters, '1') + "mx"}, "{}x"},
    // Sequences split between calls.
    {"split in the parameters", {"x\x1B[3", "1my"}, "{}x|{fg=1}y"},
    {"split after ESC", {"a\x1B", "[1mb"}, "{}a|{bold}b"},
    {"split after CSI", {"\x1B[", "", "4mb"}, "||{under}b"},
    {"split in an OSC",
     {"\x1B]0;ti",
      "tle\x07"
      "rest"},
     "|{}rest"},
    {"split in its ST", {"\x1B]0;t\x1B", "\\x"}, "|{}x"},
    {"attributes carry over", {"\x1B[1ma", "b\x1B[0m", "c"}, "{bold}a|{bold}b|{}c"},
    {"truncated at the end", {"x\x1B[38;5;1"}, "{}x"},
};

TEST(SgrParser, Table) {
    for (const TCase& c : Cases) {
        // Names the row in a failure message; the expectation below doesn't stop the loop, so the
        // remaining rows still run.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParseChunks(c.Chunks), c.Expected);
    }
}

TEST(SgrParser, ACopyParsesAheadAndResetForgets) {
    TSgrParser parser;
    // The text ends inside a second sequence, so the underline is not yet in force when the copy
    // is made.
    parser.Parse("\x1B[31mred \x1B[4");
    // The copy takes the unfinished sequence along. An m given to the copy completes it there and
    // must leave the original's attributes alone.
    TSgrParser ahead = parser;
    ahead.Parse("m");
    EXPECT_TRUE(ahead.Attributes().Underline);
    EXPECT_FALSE(parser.Attributes().Underline);
    // The original still holds its unfinished sequence.
    const std::vector<TTextRun> runs = parser.Parse("mx");
    // Stops the test here if there is no run, before runs[0] is read.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].Attributes.Underline);
    parser.Parse("\x1B[1");
    // Reset has to drop the half-read sequence as well as the attributes: the m that follows is
    // then plain text, not the end of a bold sequence.
    parser.Reset();
    EXPECT_EQ(Describe(parser.Attributes()), "{}");
    EXPECT_EQ(parser.Parse("m")[0].Text, "m");
}

TEST(SgrParser, PaletteIsXterms) {
    // Samples from the 16 base colours, the 6x6x6 cube from 16 to 231 and the grey ramp from 232.
    // Index 196 is 16 + 36 * 5, full red; 255 is grey level 8 + 10 * 23 = 238, or ee.
    const std::pair<int, const char*> entries[] = {
        {0, "#000000"},  {1, "#cd0000"},   {12, "#5c5cff"},  {15, "#ffffff"},  {16, "#000000"},
        {17, "#00005f"}, {196, "#ff0000"}, {231, "#ffffff"}, {232, "#080808"}, {255, "#eeeeee"}};
    for (const auto& [index, rgb] : entries)
        EXPECT_EQ(Describe(PaletteRgb(static_cast<std::uint8_t>(index))), rgb) << index;
}

}  // namespace
