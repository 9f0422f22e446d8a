/*
 * Keeps the component palette: one shared list of named pages, each holding pointers to the
 * classes registered on it, in order of registration. Registering and unregistering change that
 * list, and the lookups walk it page by page. The pointers are stored as given, so a class
 * description must outlive its registration. There is no lock here.
 */
#include "ostrel/design/palette.hpp"

#include <algorithm>

namespace Ostrel {

namespace {

// Built on the first call, so static initializers in other files can register before this file's
// own have run.
std::vector<TPalettePage>& Pages() {
    static std::vector<TPalettePage> pages;
    return pages;
}

}  // namespace

void RegisterComponents(const std::string& Page, std::initializer_list<const TComponentClass*> Classes) {
    // Every name is checked before a page is touched, so a refused call leaves the palette as it
    // was. Registering the same class again passes.
    for (const TComponentClass* componentClass : Classes) {
        const TComponentClass* known = FindComponentClass(componentClass->ClassName);
        if (known && known != componentClass)
            throw EPropertyError("a class named " + componentClass->ClassName + " is already registered");
    }
    auto& pages = Pages();
    auto page =
        std::find_if(pages.begin(), pages.end(), [&](const TPalettePage& p) { return p.Name == Page; });
    if (page == pages.end()) page = pages.insert(pages.end(), TPalettePage{Page, {}});
    for (const TComponentClass* componentClass : Classes) {
        auto& list = page->Classes;
        // A repeat on the same page is ignored.
        if (std::find(list.begin(), list.end(), componentClass) == list.end()) list.push_back(componentClass);
    }
}

void UnRegisterComponents(const std::vector<const TComponentClass*>& Classes) {
    auto& pages = Pages();
    for (TPalettePage& page : pages) {
        auto& list = page.Classes;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const TComponentClass* c) {
                                      return std::find(Classes.begin(), Classes.end(), c) != Classes.end();
                                  }),
                   list.end());
    }
    // Pages left without classes go too.
    pages.erase(
        std::remove_if(pages.begin(), pages.end(), [](const TPalettePage& p) { return p.Classes.empty(); }),
        pages.end());
}

const std::vector<TPalettePage>& PalettePages() { return Pages(); }

// A class registered on two pages is listed twice.
std::vector<const TComponentClass*> RegisteredClasses() {
    std::vector<const TComponentClass*> classes;
    for (const TPalettePage& page : Pages())
        classes.insert(classes.end(), page.Classes.begin(), page.Classes.end());
    return classes;
}

const TComponentClass* FindComponentClass(const std::string& ClassName) {
    for (const TPalettePage& page : Pages()) {
        for (const TComponentClass* componentClass : page.Classes) {
            if (ClassName == componentClass->ClassName) return componentClass;
        }
    }
    return nullptr;
}

}  // namespace Ostrel
