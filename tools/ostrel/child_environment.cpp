/*
 * Combines the inherited variables, or none with ClearEnvironment, with the --env entries into one
 * block; without these options or a terminal it returns an empty text at once.
 */
#include "child_environment.hpp"

#include <ostrel/child_environment.hpp>

extern char** environ;

namespace OstrelTool {

std::string ChildEnvironment(const TRunOptions& Options) {
    if (Options.Environment.empty() && !Options.ClearEnvironment && !Options.Terminal) return std::string();
    std::vector<std::string> inherited;
    if (!Options.ClearEnvironment) {
        for (char** entry = environ; *entry; ++entry) inherited.emplace_back(*entry);
    }
    return Ostrel::ChildEnvironmentBlock(inherited, Options.Environment, Options.Terminal);
}

}  // namespace OstrelTool
