// Cutting output into lines and recognising the prompt, over the splitter
// alone and end to end through a real child.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"
#include "support/run_to_end.hpp"
#include "worker/line_splitter.hpp"
#include "worker/line_stream.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

struct TRow {
    std::string Chunk;
    std::vector<std::string> Lines;
    std::string TailAfter;
    bool PromptFoundAfter;
};

const std::string NUL(1, '\0');

// Each row starts from the tail the row before left; the prompt is ">".
const std::vector<TRow> Table = {
    {"ab\r\nxy", {"ab"}, "xy", false},
    {"z\r", {"xyz"}, "", false},
    {"\nok\r\n", {"ok"}, "", false},
    {"\r\n", {}, "", false},
    {"done\r\n>", {"done"}, ">", true},
    {"dir\r\n", {">dir"}, "", false},
    {"ready>\r\n", {"ready>"}, "", true},
    {">\r\nout\r\n", {">", "out"}, "", false},
    {"10%\r20%\r", {"10%", "20%"}, "", false},
    // A NUL is an ordinary byte.
    {"ab" + NUL + "xy\r\nuv\r\n", {"ab" + NUL + "xy", "uv"}, "", false},
    {"pq", {}, "pq", false},
    {"rs>", {}, "pqrs>", true},
};

// The splitter with what the worker makes of its results: every line
// taken, the prompt tested after each, then on the tail that waits.
struct TSplitter {
    TLineSplitter Splitter;
    std::vector<std::string> Lines;
    bool PromptFound = false;
    std::string Line;

    explicit TSplitter(const std::string& Prompt, bool KeepEmptyLines = false)
        : Splitter(Prompt, KeepEmptyLines) {}

    void Feed(const std::string& Chunk) {
        Splitter.WriteBuffer(Chunk.data(), Chunk.size());
        TakeLines();
    }
    void FeedInPieces(const std::string& Output, std::size_t Piece) {
        for (std::size_t at = 0; at < Output.size(); at += Piece) Feed(Output.substr(at, Piece));
    }
    void EndOutput() {
        Splitter.EndOutput();
        TakeLines();
    }
    // One string takes every line, as in the delivery: each line replaces
    // the one before, longer or shorter.
    void TakeLines() {
        TLineBatch& batch = Splitter.Lines();
        for (std::size_t i = 0; i < batch.Count(); ++i) {
            batch.Take(i, Line);
            PromptFound = Splitter.EndsWithPrompt(Line);
            Lines.push_back(Line);
        }
        batch.Clear();
        if (Splitter.TailLength() > 0) PromptFound = Splitter.TailEndsWithPrompt();
    }
    std::string Tail() const { return std::string(Splitter.Tail(), Splitter.TailLength()); }
};

}  // namespace

TEST(LineSplitting, TableOfEdgeCases) {
    TSplitter s(">");
    for (std::size_t i = 0; i < Table.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        s.Lines.clear();
        s.Feed(Table[i].Chunk);
        EXPECT_EQ(s.Lines, Table[i].Lines);
        EXPECT_EQ(s.Tail(), Table[i].TailAfter);
        EXPECT_EQ(s.PromptFound, Table[i].PromptFoundAfter);
    }
}

TEST(LineSplitting, AnyCutOfTheOutputGivesTheSameLines) {
    std::string output;
    std::vector<std::string> expected;
    for (const TRow& row : Table) {
        output += row.Chunk;
        expected.insert(expected.end(), row.Lines.begin(), row.Lines.end());
    }
    for (std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TSplitter s(">");
        s.FeedInPieces(output, piece);
        EXPECT_EQ(s.Lines, expected);
        EXPECT_EQ(s.Tail(), "pqrs>");
        EXPECT_TRUE(s.PromptFound);
    }
}

// Line ends at every place within and across the blocks the search
// compares at once, after short lines and long ones; lines growing, then
// shrinking.
TEST(LineSplitting, LinesOfEveryLengthUpToLongOnes) {
    const std::vector<std::string> ends = {"\n", "\r", "\r\n"};
    std::string output;
    std::vector<std::string> expected;
    for (std::size_t step = 0; step <= 600; ++step) {
        const std::size_t length = step <= 300 ? step : 600 - step;
        const std::string line(length, static_cast<char>('a' + step % 26));
        output += line + ends[length % ends.size()];
        if (!line.empty()) expected.push_back(line);
    }
    for (std::size_t piece : {output.size(), std::size_t{61}, std::size_t{16}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TSplitter s("");
        s.FeedInPieces(output, piece);
        EXPECT_EQ(s.Lines, expected);
        EXPECT_EQ(s.Tail(), "");
    }
}

// A batch whose store of short lines grows past what a line's compact
// place can say (16 MiB) keeps every line after it whole as well, however
// it was added.
TEST(LineSplitting, ShortLinesPastTheStoresFarthestPlaceComeOutWhole) {
    const auto line = [](std::size_t Number) {
        std::string text = std::to_string(Number);
        return text + std::string(100 - text.size(), 'x');
    };
    std::string output;
    std::size_t count = 0;
    while (output.size() < (17u << 20)) output += line(count++) + "\n";
    TLineBatch batch;
    batch.AddLines(output.data(), output.size());
    std::string adopted = "adopted";
    batch.AdoptLine(adopted);
    ASSERT_EQ(batch.Count(), count + 1);
    std::string taken;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) {
        batch.Take(i, taken);
        if (taken != line(i)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    batch.Take(count, taken);
    EXPECT_EQ(taken, "adopted");
}

TEST(LineSplitting, CrLfSplitAcrossChunksGivesNoEmptyLine) {
    TSplitter s("");
    s.Feed("one\r");
    s.Feed("\ntwo\r");
    s.Feed("\n");
    EXPECT_EQ(s.Lines, (std::vector<std::string>{"one", "two"}));
}

TEST(LineSplitting, PromptTestIsExactAndCaseSensitive) {
    struct TCase {
        std::string Prompt;
        std::string Chunk;
        bool Found;
    };
    for (const TCase& c : std::vector<TCase>{{"A>", "a>", false},
                                             {"A>", "xA>", true},
                                             {"A>", "A>", true},
                                             {"long prompt>", "pt>", false},
                                             {"", "anything>", false},
                                             {"$ ", "line\r\n$ ", true},
                                             {"> ", "> \r\nnext", false}}) {
        SCOPED_TRACE(c.Prompt + " / " + c.Chunk);
        TSplitter s(c.Prompt);
        s.Feed(c.Chunk);
        EXPECT_EQ(s.PromptFound, c.Found);
    }
}

TEST(LineSplitting, EmptyChunkAndLineEndsOnlyKeepThePromptFlag) {
    TSplitter s(">");
    s.Feed("x>");
    ASSERT_TRUE(s.PromptFound);
    s.Feed("");
    EXPECT_TRUE(s.PromptFound);
    EXPECT_EQ(s.Tail(), "x>");
    s.Feed("\r\n");
    EXPECT_TRUE(s.PromptFound);
    s.Feed("\r\n\n");
    EXPECT_TRUE(s.PromptFound);
    EXPECT_EQ(s.Lines, (std::vector<std::string>{"x>"}));
}

// The tail waits for its line end until the output ends; a new output
// starts with no tail, on a line of its own.
TEST(LineSplitting, EndOfOutputAndRestart) {
    TSplitter s(">", true);
    EXPECT_FALSE(s.Splitter.EndOutput());
    s.Feed("one\rtwo>");
    EXPECT_TRUE(s.Splitter.TailChanged());
    s.Splitter.TailTested();
    EXPECT_FALSE(s.Splitter.TailChanged());
    s.EndOutput();
    EXPECT_TRUE(s.Splitter.TailChanged());
    EXPECT_EQ(s.Lines, (std::vector<std::string>{"one", "two>"}));
    EXPECT_EQ(s.Tail(), "");
    EXPECT_TRUE(s.PromptFound);

    s.Lines.clear();
    s.Feed("x\rpending");
    s.Splitter.Restart();
    EXPECT_EQ(s.Tail(), "");
    // Without the restart this LF would complete the CR.
    s.Feed("\n");
    EXPECT_EQ(s.Lines, (std::vector<std::string>{"x", ""}));
}

TEST(LineSplitting, LongLineCutIntoManyReads) {
    TSplitter s("");
    const std::string line(3 * 1024 * 1024, 'q');
    s.FeedInPieces(line + "\n", 1024);
    ASSERT_EQ(s.Lines.size(), 1u);
    EXPECT_EQ(s.Lines[0], line);
}

// The same pieces written by a child with pauses between them.
TEST(LineStream, CharsAtAnIndexOfTheContentOnly) {
    Ostrel::TLineStream stream;
    stream.Write("abc", 3);
    stream.SetChar(1, 'X');
    EXPECT_EQ(stream.GetChar(1), 'X');
    EXPECT_EQ(stream.GetChar(2), 'c');
    EXPECT_EQ(stream.GetPosition(), 3);
    for (const std::int32_t outside : {-1, 3, 1 << 30}) {
        stream.SetChar(outside, 'Y');
        EXPECT_EQ(stream.GetChar(outside), '\0') << outside;
    }
    EXPECT_EQ(std::string(stream.Memory(), 3), "aXc");
}

TEST(LineSplittingEndToEnd, TableThroughARealChild) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetPrompt(">");
    c.SetTimeOutDelay(10000);
    std::vector<std::string> script;
    std::vector<std::string> expected;
    for (const TRow& row : Table) {
        std::string escaped;
        for (char ch : row.Chunk) {
            if (ch == '\r')
                escaped += "\\r";
            else if (ch == '\n')
                escaped += "\\n";
            else if (ch == '\0')
                escaped += "\\0";
            else if (ch == '%')
                escaped += "%";
            else
                escaped += ch;
        }
        script.insert(script.end(), {"print", escaped, "sleep", "20"});
        expected.insert(expected.end(), row.Lines.begin(), row.Lines.end());
    }
    // Output that ends without a line end is a last line when the child
    // ends by itself.
    expected.push_back("pqrs>");
    c.SetCommand(ChildCommand(script));
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, expected);
}

// A handler that stops the run ends the delivery of a read's lines there.
TEST(LineSplittingEndToEnd, StopDuringDeliveryStopsTheNextLine) {
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetOnLine([&](TObject*, const std::string& L) {
        log.Lines.push_back(L);
        c.Stop();
    });
    c.SetCommand(ChildCommand({"print", "10%\\r20%\\rtail>", "sleep", "60000"}));
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_EQ(log.Lines, std::vector<std::string>{"10%"});
}

// With KeepEmptyLines a line end that follows a line end is an empty
// line; CR LF stays one line end and output starts on a line of its own.
// Every cut of the output into two reads, and reads of one byte, give the
// same lines.
TEST(LineSplitting, KeptEmptyLinesWhereverTheReadsAreCut) {
    struct TCase {
        std::string Output;
        std::vector<std::string> Lines;
    };
    const std::vector<TCase> cases = {
        {"x\n\ny\n", {"x", "", "y"}},
        {"x\r\n\r\ny\r\n", {"x", "", "y"}},
        {"x\r\ry\r", {"x", "", "y"}},
        {"\n\nx\n", {"", "", "x"}},
        {"\r\n", {""}},
        {"a\n\r\nb\n", {"a", "", "b"}},
        {"a\r\n\n\n", {"a", "", ""}},
        {"a\n\rb\r\n", {"a", "", "b"}},
        {"tail\n\n>", {"tail", ""}},
    };
    for (const TCase& c : cases) {
        for (std::size_t cut = 0; cut <= c.Output.size(); ++cut) {
            SCOPED_TRACE(testing::PrintToString(c.Output) + " cut at " + std::to_string(cut));
            TSplitter s(">", true);
            s.Feed(c.Output.substr(0, cut));
            s.Feed(c.Output.substr(cut));
            EXPECT_EQ(s.Lines, c.Lines);
        }
        TSplitter bytes(">", true);
        bytes.FeedInPieces(c.Output, 1);
        EXPECT_EQ(bytes.Lines, c.Lines) << testing::PrintToString(c.Output);
    }
}

TEST(LineSplitting, AnEmptyLastLineIsNoPrompt) {
    TSplitter s(">", true);
    s.Feed("ready>\n");
    EXPECT_TRUE(s.PromptFound);
    s.Feed("\n");
    EXPECT_FALSE(s.PromptFound);
    EXPECT_EQ(s.Lines, (std::vector<std::string>{"ready>", ""}));
}

TEST(LineSplittingEndToEnd, KeptEmptyLinesAreLoggedAsBareRecords) {
    const std::string path = testing::TempDir() + "ostrel-empty-lines.log";
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "dropped");
        TQuaybridge c(nullptr);
        TEventLog log;
        c.SetKeepEmptyLines(keep);
        c.SetLogFile(path);
        c.SetCommand(ChildCommand(
            {"print", "x\\n\\n", "sleep", "20", "print", "\\r\\ny\\r", "sleep", "20", "print", "\\n\\n"}));
        RunToEnd(c, log);
        const std::vector<std::string> expected =
            keep ? std::vector<std::string>{"x", "", "", "y", ""} : std::vector<std::string>{"x", "y"};
        EXPECT_EQ(log.Lines, expected);
        std::string records;
        for (const std::string& line : expected) records += line + "\r\n";
        std::ifstream file(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), records);
    }
}
