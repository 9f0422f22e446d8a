// The component palette: pages of component classes, as a design host
// shows them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "ostrel/classes/component.hpp"

namespace Ostrel {

struct TComponentClass {
    const char* ClassName;
    TComponent* (*Create)(TComponent* AOwner);
};

struct TPalettePage {
    std::string Name;
    std::vector<const TComponentClass*> Classes;
};

// Adds the classes to the page, creating the page on first use; pages and
// classes keep the order of registration, and a class already on the page
// is not added twice.
void RegisterComponents(const std::string& Page,
                        std::initializer_list<const TComponentClass*> Classes);

const std::vector<TPalettePage>& PalettePages();
// The class registered under this name, or nullptr.
const TComponentClass* FindComponentClass(const std::string& ClassName);

}  // namespace Ostrel
