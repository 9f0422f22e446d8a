// Shared libraries as the system loads them, and the resources they carry:
// the part of packages that differs between systems.
#pragma once

#include <optional>
#include <string>

#include "ostrel/design/package.hpp"

namespace Ostrel {

// Loads the library; EPackageError with the system's reason when it cannot.
void* LoadModule(const std::string& FileName);
void UnloadModule(void* Module);
// The exported routine of that name, or nullptr.
void* FindModuleRoutine(void* Module, const std::string& Name);
// The resource's bytes, or nullopt when the library has no such resource.
std::optional<std::string> FindModuleResource(void* Module, TResourceType Type, const std::string& Name);

}  // namespace Ostrel
