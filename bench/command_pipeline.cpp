#include <cstdio>
#include <stdexcept>
#include <string>

#include "measure.hpp"
#include "scenario.hpp"

namespace OstrelBench {

namespace {

// A word as the shell reads it back.
std::string Quoted(const std::string& Word) {
    std::string quoted = "'";
    for (char c : Word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

TResult RunCommandPipeline(const TWorkload& Work, bool ThroughCommand) {
    std::string child;
    for (const std::string& word : Work.Child) child += " " + Quoted(word);
    // The same pipeline, with the command or cat between the child and wc.
    const std::string line = ThroughCommand
                                 ? Quoted(OSTREL_BENCH_COMMAND) + " run --" + child + " 2>/dev/null | wc -lc"
                                 : child.substr(1) + " | cat | wc -lc";
    TMeter meter;
    TResult result;
    meter.Begin();
    std::FILE* pipeline = ::popen(line.c_str(), "r");
    if (!pipeline) throw std::runtime_error("cannot start: " + line);
    unsigned long long lines = 0;
    unsigned long long bytes = 0;
    const bool read = std::fscanf(pipeline, "%llu %llu", &lines, &bytes) == 2;
    if (::pclose(pipeline) != 0 || !read) throw std::runtime_error("failed: " + line);
    meter.End(result);
    // wc counts the line ends too.
    result.Lines = lines;
    result.Bytes = bytes - lines;
    return result;
}

}  // namespace OstrelBench
