/*
 * Merges inherited and given NAME=VALUE entries by name into one block, each entry ended by a NUL
 * and the block by one more; a given entry wins over an inherited one.
 */
#include "ostrel/child_environment.hpp"

#include <map>

namespace Ostrel {

namespace {

using TVariables = std::map<std::string, std::string>;  // name: NAME=VALUE

// A name may begin with '=': Windows keeps each drive's current directory
// as "=C:=C:\dir".
std::string NameOf(const std::string& Entry) { return Entry.substr(0, Entry.find('=', 1)); }

}  // namespace

std::string ChildEnvironmentBlock(const std::vector<std::string>& Inherited,
                                  const std::vector<std::string>& Given, bool OnTerminal) {
    TVariables named;
    for (const std::string& entry : Given) named[NameOf(entry)] = entry;
    TVariables variables;
    for (const std::string& entry : Inherited) variables[NameOf(entry)] = entry;
    if (OnTerminal) {
        // An inherited TERM is dropped; a given one is set by the merge below.
        if (named.count("TERM") == 0) variables.erase("TERM");
        for (const char* pager : {"PAGER=cat", "GIT_PAGER=cat", "MANPAGER=cat"})
            variables[NameOf(pager)] = pager;
    }
    // Merged last, so that a given PAGER=less replaces the PAGER=cat set above.
    for (const auto& entry : named) variables[entry.first] = entry.second;
    std::string block;
    for (const auto& variable : variables) {
        block += variable.second;
        block += '\0';
    }
    block += '\0';
    return block;
}

}  // namespace Ostrel
