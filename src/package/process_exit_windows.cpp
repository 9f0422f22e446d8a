#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "process_exit.hpp"

namespace OstrelPackage {

namespace {

bool Ending = false;

}  // namespace

bool ProcessIsEnding() { return Ending; }

}  // namespace OstrelPackage

// The C runtime calls this before it runs the package's static
// destructors; a detach with Reserved set is the process ending, whose
// other threads the system has ended already.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD Reason, LPVOID Reserved) {
    if (Reason == DLL_PROCESS_DETACH && Reserved != nullptr) OstrelPackage::Ending = true;
    return TRUE;
}
