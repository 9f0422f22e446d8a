// The texts that --send gives, in order: each goes when the program waits,
// once the output has matched its --expect pattern, if it has one.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "options.hpp"

namespace OstrelTool {

class TAnswers {
public:
    explicit TAnswers(const std::vector<TSendText>& Texts);

    bool Empty() const { return FNext == FTexts.size(); }
    // Output the program wrote: a line, or the text it waits after. The
    // next answer's pattern may match it.
    void Saw(const std::string& Output) {
        if (FWatching) Match(Output);
    }
    // The program waits after Output: the next answer, if it is due
    // (Answer set, true), and then the one after it is next.
    bool Next(const std::string& Output, std::string& Answer);

private:
    void Match(const std::string& Output);
    void Watch() { FWatching = !Empty() && FTexts[FNext].HasPattern; }

    struct TAnswer {
        std::string Text;
        bool HasPattern;
        std::regex Pattern;
    };
    std::vector<TAnswer> FTexts;
    std::size_t FNext = 0;
    bool FMatched = false;   // the next answer's pattern has matched
    bool FWatching = false;  // it has one, and it has not matched yet
};

}  // namespace OstrelTool
