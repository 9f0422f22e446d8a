// Standard output, buffered here: on a terminal it goes out at each line
// end, to a pipe or a file in blocks, and whenever FlushOutput is called
// (the child's output stopped, an event is shown, the run ended).
#pragma once

#include <cstddef>
#include <string>

namespace OstrelTool {

void WriteOutput(const std::string& Text);
void WriteOutputLineEnd();
// Text and a line end.
void WriteOutputLine(const std::string& Text);
// Writes what waits; false, with errno set, once a write has failed (its
// reader gone, a full disk): nothing is written after that.
bool FlushOutput();

}  // namespace OstrelTool
