// Standard input to the child, on a thread of its own; its end is the end
// of the child's input, so that the child ends by itself.
#pragma once

#include <functional>
#include <string>

#include <ostrel/ostrel.hpp>

namespace OstrelTool {

// Line by line; Show(Line) in the GUI thread before each line is sent.
void FeedLines(Ostrel::TQuaybridge& Console, std::function<void(const std::string& Line)> Show);

// Bytes as they come (keys as they are typed, see TTypedKeys), but for
// Ctrl-C, which is OnInterruptKey() in the GUI thread instead.
void FeedKeys(Ostrel::TQuaybridge& Console, std::function<void()> OnInterruptKey);

}  // namespace OstrelTool
