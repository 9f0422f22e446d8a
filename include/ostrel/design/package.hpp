// Packages: shared libraries of components that a design host loads,
// registers on the palette, asks for their resources and unloads again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ostrel/runtime/exceptions.hpp"
#include "ostrel/runtime/object.hpp"
#include "ostrel/design/typinfo.hpp"

namespace Ostrel {

class EPackageError : public Exception {
public:
    using Exception::Exception;
};

enum class TResourceType {
    RCData,  // a block of bytes
    Bitmap   // a device-independent bitmap, without the file header of a .bmp
};

// The packages a package requires and the units it contains.
struct TPackageInfo {
    std::vector<std::string> Requires;
    std::vector<std::string> Contains;
};

class TPackage : public TObject {
public:
    // Loads the package, which runs its units' initialisation. A missing
    // file, or one that is not a package, is an EPackageError.
    explicit TPackage(const std::string& FileName);
    // Takes the classes that its Register put on the palette off again,
    // then unloads it, which runs its units' finalisation. Components of
    // its classes must be gone by then.
    ~TPackage() override;

    const std::string& FileName() const { return FFileName; }

    // Runs the package's Register routine.
    void Register();
    // The classes that Register put on the palette, in order.
    const std::vector<const TComponentClass*>& Classes() const { return FClasses; }

    // A resource's bytes as the package holds them; nullopt when it has no
    // such resource.
    std::optional<std::string> FindResource(TResourceType Type, const std::string& Name) const;

    // The DESCRIPTION resource, as UTF-8.
    std::string Description() const;
    // The PACKAGEINFO resource.
    TPackageInfo Info() const;
    // A palette bitmap as a whole .bmp file: the bitmap resource behind
    // its file header.
    std::string BitmapFile(const std::string& Name) const;

private:
    std::string Resource(TResourceType Type, const std::string& Name) const;

    std::string FFileName;
    void* FHandle;
    std::vector<const TComponentClass*> FClasses;
};

}  // namespace Ostrel
