/*
 * Keeps one shared list of palette pages, in the order they were first named, for registering and
 * finding classes. It stores only pointers, so a class must outlive its entry.
 */
#include "ostrel/classes/palette.hpp"

#include <algorithm>

namespace Ostrel {

namespace {

std::vector<TPalettePage>& Pages() {
    static std::vector<TPalettePage> pages;
    return pages;
}

}  // namespace

void RegisterComponents(const std::string& Page,
                        std::initializer_list<const TComponentClass*> Classes) {
    auto& pages = Pages();
    auto page = std::find_if(pages.begin(), pages.end(),
                             [&](const TPalettePage& p) { return p.Name == Page; });
    // insert may move the pages; the iterator it returns stays good for the loop.
    if (page == pages.end()) page = pages.insert(pages.end(), TPalettePage{Page, {}});
    for (const TComponentClass* componentClass : Classes) {
        auto& list = page->Classes;
        // Compared within this page only: a class may stand on several pages.
        if (std::find(list.begin(), list.end(), componentClass) == list.end())
            list.push_back(componentClass);
    }
}

const std::vector<TPalettePage>& PalettePages() { return Pages(); }

const TComponentClass* FindComponentClass(const std::string& ClassName) {
    for (const TPalettePage& page : Pages()) {
        for (const TComponentClass* componentClass : page.Classes) {
            if (ClassName == componentClass->ClassName) return componentClass;
        }
    }
    return nullptr;
}

}  // namespace Ostrel
