#include "child_environment.hpp"

#include <map>

extern char** environ;

namespace OstrelTool {

namespace {

using TVariables = std::map<std::string, std::string>;  // name: NAME=VALUE

std::string NameOf(const std::string& Entry) { return Entry.substr(0, Entry.find('=')); }

void SetUnlessNamed(TVariables& Variables, const TVariables& Named, const std::string& Entry) {
    const std::string name = NameOf(Entry);
    if (Named.count(name) == 0) Variables[name] = Entry;
}

}  // namespace

std::string ChildEnvironment(const TRunOptions& Options) {
    if (Options.Environment.empty() && !Options.ClearEnvironment && !Options.Terminal) return std::string();
    TVariables named;
    for (const std::string& entry : Options.Environment) named[NameOf(entry)] = entry;
    TVariables variables;
    if (!Options.ClearEnvironment) {
        for (char** entry = environ; *entry; ++entry) variables[NameOf(*entry)] = *entry;
    }
    if (Options.Terminal) {
        // No TERM: the component gives the terminal's own, dumb.
        if (named.count("TERM") == 0) variables.erase("TERM");
        for (const char* pager : {"PAGER=cat", "GIT_PAGER=cat", "MANPAGER=cat"})
            SetUnlessNamed(variables, named, pager);
    }
    for (const auto& entry : named) variables[entry.first] = entry.second;
    std::string block;
    for (const auto& variable : variables) {
        block += variable.second;
        block += '\0';
    }
    block += '\0';
    return block;
}

}  // namespace OstrelTool
