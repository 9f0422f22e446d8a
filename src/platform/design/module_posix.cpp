#include "platform/design/module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/design/resource_table_posix.hpp"

namespace Ostrel {

void* LoadModule(const std::string& FileName) {
    // A name without a slash would be searched for on the library path;
    // a package is always loaded from the file named.
    std::string path = FileName.find('/') == std::string::npos ? "./" + FileName : FileName;
    if (access(path.c_str(), F_OK) != 0) throw EPackageError("no such file: " + FileName);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        std::string reason = error ? error : "unknown error";
        // The loader starts its reason with the path, which is said already.
        if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
        throw EPackageError("cannot load " + FileName + ": " + reason);
    }
    return module;
}

void UnloadModule(void* Module) { dlclose(Module); }

void* FindModuleRoutine(void* Module, const std::string& Name) { return dlsym(Module, Name.c_str()); }

std::optional<std::string> FindModuleResource(void* Module, TResourceType Type, const std::string& Name) {
    auto routine =
        reinterpret_cast<OstrelResourceTableRoutine>(FindModuleRoutine(Module, OstrelResourceTableName));
    if (!routine) return std::nullopt;
    const OstrelResources* table = routine();
    int type = Type == TResourceType::Bitmap ? OstrelBitmap : OstrelRCData;
    for (std::size_t i = 0; table && i < table->Count; ++i) {
        const OstrelResource& entry = table->Entries[i];
        if (entry.Type == type && Name == entry.Name)
            return std::string(reinterpret_cast<const char*>(entry.Data), entry.Size);
    }
    return std::nullopt;
}

}  // namespace Ostrel
