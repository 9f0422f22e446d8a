// Cutting output into lines and recognising the prompt, over the splitter
// alone and end to end through a real child.
#include <gtest/gtest.h>

#include "ostrel/ostrel.hpp"
#include "support/console_thread_probe.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

namespace {

struct TRow {
    std::string Chunk;
    std::vector<std::string> Lines;
    std::string TailAfter;
    bool PromptFoundAfter;
    std::string LineAfter;
};

const std::string NUL(1, '\0');

// Each row starts from the tail the row before left; the prompt is ">".
const std::vector<TRow> Table = {
    {"ab\r\nxy", {"ab"}, "xy", false, "xy"},
    {"z\r", {"xyz"}, "", false, ""},
    {"\nok\r\n", {"ok"}, "", false, ""},
    {"\r\n", {}, "", false, ""},
    {"done\r\n>", {"done"}, ">", true, ">"},
    {"dir\r\n", {">dir"}, "", false, ""},
    {"ready>\r\n", {"ready>"}, "", true, ""},
    {">\r\nout\r\n", {">", "out"}, "", false, ""},
    {"10%\r20%\r", {"10%", "20%"}, "", false, ""},
    // A NUL is an ordinary byte.
    {"ab" + NUL + "xy\r\nuv\r\n", {"ab" + NUL + "xy", "uv"}, "", false, ""},
    {"pq", {}, "pq", false, "pq"},
    {"rs>", {}, "pqrs>", true, "pqrs>"},
};

struct TSplitter {
    TQuaybridge Owner{nullptr};
    std::vector<std::string> Lines;
    std::unique_ptr<TConsoleThreadProbe> Probe;

    explicit TSplitter(const std::string& Prompt) {
        Owner.SetPrompt(Prompt);
        Owner.SetOnLine([this](TObject*, const std::string& L) { Lines.push_back(L); });
        Probe = std::make_unique<TConsoleThreadProbe>(Owner);
    }
};

}  // namespace

TEST(LineSplitting, TableOfEdgeCases) {
    TSplitter s(">");
    for (std::size_t i = 0; i < Table.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        s.Lines.clear();
        s.Probe->Feed(Table[i].Chunk);
        EXPECT_EQ(s.Lines, Table[i].Lines);
        EXPECT_EQ(s.Probe->Tail(), Table[i].TailAfter);
        EXPECT_EQ(s.Probe->PromptFound(), Table[i].PromptFoundAfter);
        EXPECT_EQ(s.Probe->Line(), Table[i].LineAfter);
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
        s.Probe->FeedInPieces(output, piece);
        EXPECT_EQ(s.Lines, expected);
        EXPECT_EQ(s.Probe->Tail(), "pqrs>");
        EXPECT_TRUE(s.Probe->PromptFound());
    }
}

// Line ends at every place within and across the blocks the search
// compares at once, after short lines and long ones.
TEST(LineSplitting, LinesOfEveryLengthUpToLongOnes) {
    const std::vector<std::string> ends = {"\n", "\r", "\r\n"};
    std::string output;
    std::vector<std::string> expected;
    for (std::size_t length = 0; length <= 300; ++length) {
        const std::string line(length, static_cast<char>('a' + length % 26));
        output += line + ends[length % ends.size()];
        if (!line.empty()) expected.push_back(line);
    }
    for (std::size_t piece : {output.size(), std::size_t{61}, std::size_t{16}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TSplitter s("");
        s.Probe->FeedInPieces(output, piece);
        EXPECT_EQ(s.Lines, expected);
        EXPECT_EQ(s.Probe->Tail(), "");
    }
}

TEST(LineSplitting, CrLfSplitAcrossChunksGivesNoEmptyLine) {
    TSplitter s("");
    s.Probe->Feed("one\r");
    s.Probe->Feed("\ntwo\r");
    s.Probe->Feed("\n");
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
        s.Probe->Feed(c.Chunk);
        EXPECT_EQ(s.Probe->PromptFound(), c.Found);
    }
}

TEST(LineSplitting, EmptyChunkAndLineEndsOnlyKeepThePromptFlag) {
    TSplitter s(">");
    s.Probe->Feed("x>");
    ASSERT_TRUE(s.Probe->PromptFound());
    s.Probe->Feed("");
    EXPECT_TRUE(s.Probe->PromptFound());
    EXPECT_EQ(s.Probe->Tail(), "x>");
    s.Probe->Feed("\r\n");
    EXPECT_TRUE(s.Probe->PromptFound());
    s.Probe->Feed("\r\n\n");
    EXPECT_TRUE(s.Probe->PromptFound());
    EXPECT_EQ(s.Lines, (std::vector<std::string>{"x>"}));
}

TEST(LineSplitting, StopDuringDeliveryStopsTheNextLine) {
    TSplitter s(">");
    s.Owner.SetOnLine([&](TObject*, const std::string& L) {
        s.Lines.push_back(L);
        s.Probe->Terminate();
    });
    s.Probe = std::make_unique<TConsoleThreadProbe>(s.Owner);
    s.Probe->Feed("10%\r20%\rtail>");
    EXPECT_EQ(s.Lines, (std::vector<std::string>{"10%"}));
    // The tail test still runs.
    EXPECT_TRUE(s.Probe->PromptFound());
}

TEST(LineSplitting, LongLineCutIntoManyReads) {
    TSplitter s("");
    const std::string line(3 * 1024 * 1024, 'q');
    s.Probe->FeedInPieces(line + "\n", 1024);
    ASSERT_EQ(s.Lines.size(), 1u);
    EXPECT_EQ(s.Lines[0], line);
}

// The same pieces written by a child with pauses between them.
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
            if (ch == '\r') escaped += "\\r";
            else if (ch == '\n') escaped += "\\n";
            else if (ch == '\0') escaped += "\\0";
            else if (ch == '%') escaped += "%";
            else escaped += ch;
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
