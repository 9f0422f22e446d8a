/*
 * Hands out the answers in order: FNext moves on only when Next gives a text, and the match state
 * then starts afresh for the following answer.
 */
#include "answers.hpp"

namespace OstrelTool {

TAnswers::TAnswers(const std::vector<TSendText>& Texts) {
    for (const TSendText& text : Texts)
        FTexts.push_back({text.Text, !text.Expect.empty(), std::regex(text.Expect, std::regex::ECMAScript)});
    Watch();
}

void TAnswers::Match(const std::string& Output) {
    FMatched = std::regex_search(Output, FTexts[FNext].Pattern);
    FWatching = !FMatched;
}

bool TAnswers::Next(const std::string& Output, std::string& Answer) {
    // Looked at first, so that the text the program waits after can itself complete the match.
    Saw(Output);
    if (Empty() || (FTexts[FNext].HasPattern && !FMatched)) return false;
    Answer = FTexts[FNext++].Text;
    FMatched = false;
    Watch();
    return true;
}

}  // namespace OstrelTool
