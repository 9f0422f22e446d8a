#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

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

// This program, for its relay.
std::string ThisProgram() {
    std::vector<char> path(4096);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) throw std::runtime_error("cannot find this program");
    return std::string(path.data(), static_cast<std::size_t>(length));
}

}  // namespace

TResult RunCommandPipeline(const TWorkload& Work, const std::string& Side) {
    std::string child;
    for (const std::string& word : Work.Child) child += " " + Quoted(word);
    // The same pipeline, with the command, cat or the relay between the
    // child and wc.
    std::string line;
    if (Side == "component") {
        line = Quoted(OSTREL_BENCH_COMMAND) + " run --" + child + " 2>/dev/null | wc -lc";
    } else if (Side == "two-threads") {
        line = Quoted(ThisProgram()) + " relay" + child + " | wc -lc";
    } else {
        line = child.substr(1) + " | cat | wc -lc";
    }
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
