// The component palette: pages of component classes, as a design host
// shows them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "ostrel/runtime/component.hpp"
#include "ostrel/design/typinfo.hpp"

namespace Ostrel {

struct TPalettePage {
    std::string Name;
    std::vector<const TComponentClass*> Classes;
};

// Adds the classes to the page, creating the page on first use; pages and
// classes keep the order of registration, and a class already on the page
// is not added twice. Another class of a name already registered is an
// EPropertyError, and nothing is added.
void RegisterComponents(const std::string& Page, std::initializer_list<const TComponentClass*> Classes);
// Takes the classes off the palette, and pages left empty with them: a
// host does this before it unloads the package that holds the classes.
void UnRegisterComponents(const std::vector<const TComponentClass*>& Classes);

const std::vector<TPalettePage>& PalettePages();
// Every registered class, page by page.
std::vector<const TComponentClass*> RegisteredClasses();
// The class registered under this name, or nullptr.
const TComponentClass* FindComponentClass(const std::string& ClassName);

}  // namespace Ostrel
