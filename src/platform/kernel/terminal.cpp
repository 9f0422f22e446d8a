/*
 * Holds a terminal's three handles until destruction; the child's side can go earlier through
 * ReleaseChildSide, which zeroes it so that it is closed only once.
 */
#include "platform/kernel/terminal.hpp"

#include <utility>

namespace Ostrel::Kernel {

TTerminal::TTerminal(HANDLE Output, HANDLE Input, HANDLE ChildSide, std::string ChildPath)
    : FOutput(Output), FInput(Input), FChildSide(ChildSide), FChildPath(std::move(ChildPath)) {}

TTerminal::~TTerminal() {
    ReleaseChildSide();
    Kernel::CloseHandle(FInput);
    Kernel::CloseHandle(FOutput);
}

void TTerminal::ReleaseChildSide() {
    if (FChildSide) Kernel::CloseHandle(FChildSide);
    FChildSide = 0;
}

}  // namespace Ostrel::Kernel
