/*
 * Builds a child's environment block: entries that each end in a null, then one more null. The
 * given block, or the host's when none is given, is split into entries, checked for a terminal
 * type, and joined again with TERM=dumb added if it has none.
 */
#include "worker/terminal_environment.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "ostrel/types.hpp"
#include "platform/kernel/kernel.hpp"

namespace Ostrel {

namespace {

using namespace Kernel;

const std::string TerminalTypeName = "TERM=";
const std::string DumbTerminal = "TERM=dumb";

// The entries of an environment block, up to its empty one.
std::vector<std::string> EnvironmentEntries(const char* Block, std::size_t Size) {
    std::vector<std::string> entries;
    std::size_t at = 0;
    while (at < Size && Block[at] != '\0') {
        const void* found = std::memchr(Block + at, '\0', Size - at);
        const std::size_t end = found ? static_cast<const char*>(found) - Block : Size;
        entries.emplace_back(Block + at, end - at);
        // An entry with no null runs to Size, which puts at beyond it and ends the loop.
        at = end + 1;
    }
    return entries;
}

bool IsTerminalType(const std::string& Entry) {
    return Entry.compare(0, TerminalTypeName.size(), TerminalTypeName) == 0;
}

}  // namespace

std::string TerminalEnvironment(const std::string& Given) {
    std::vector<std::string> entries;
    if (Given.empty()) {
        const std::unique_ptr<char, decltype(&FreeEnvironmentStringsA)> host(GetEnvironmentStringsA(),
                                                                             FreeEnvironmentStringsA);
        if (!host) throw EOstrelError({ekMemory, 0}, "Out Of Memory For The Environment");
        // The host's block comes without a length; A=1 and B=2 with their nulls give 8, the offset
        // of the empty entry.
        std::size_t size = 0;
        while (host.get()[size] != '\0') size += std::strlen(host.get() + size) + 1;
        for (std::string& entry : EnvironmentEntries(host.get(), size)) {
            if (!IsTerminalType(entry)) entries.push_back(std::move(entry));
        }
    } else {
        entries = EnvironmentEntries(Given.data(), Given.size());
    }
    bool named = false;
    for (const std::string& entry : entries) named = named || IsTerminalType(entry);
    if (!named) entries.push_back(DumbTerminal);
    std::string block;
    // By now there is at least one entry, so the block ends in two nulls.
    for (const std::string& entry : entries) block += entry + '\0';
    return block + '\0';
}

}  // namespace Ostrel
