#include "platform/design/module.hpp"

#include "platform/kernel/error.hpp"
#include "platform/kernel/kernel.hpp"

namespace Ostrel {

void* LoadModule(const std::string& FileName) {
    // A package is always loaded from the file named, never searched for;
    // the libraries it needs are looked for beside it first.
    char full[MAX_PATH + 1];
    const DWORD length = ::GetFullPathNameA(FileName.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length > MAX_PATH || ::GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES)
        throw EPackageError("no such file: " + FileName);
    // No dialog of the system's for a library that cannot be loaded.
    const UINT previousMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const HMODULE module = ::LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD error = ::GetLastError();
    ::SetErrorMode(previousMode);
    if (!module)
        throw EPackageError("cannot load " + FileName + ": " +
                            Kernel::SystemMessage(static_cast<std::int32_t>(error)));
    return module;
}

void UnloadModule(void* Module) { ::FreeLibrary(static_cast<HMODULE>(Module)); }

void* FindModuleRoutine(void* Module, const std::string& Name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Module), Name.c_str()));
}

std::optional<std::string> FindModuleResource(void* Module, TResourceType Type, const std::string& Name) {
    const HMODULE module = static_cast<HMODULE>(Module);
    const HRSRC found =
        ::FindResourceA(module, Name.c_str(), Type == TResourceType::Bitmap ? RT_BITMAP : RT_RCDATA);
    if (!found) return std::nullopt;
    const HGLOBAL loaded = ::LoadResource(module, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data) return std::nullopt;
    return std::string(static_cast<const char*>(data), ::SizeofResource(module, found));
}

}  // namespace Ostrel
