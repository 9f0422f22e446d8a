// What design tools use besides ostrel.hpp: type information, stored forms,
// the palette and packages.
#pragma once

#include "ostrel/design/package.hpp"
#include "ostrel/design/palette.hpp"
#include "ostrel/design/stored_form.hpp"
#include "ostrel/design/typinfo.hpp"
#include "ostrel/ostrel.hpp"

namespace Ostrel {

// Puts TQuaybridge on the palette page "Harvik".
void Register();

}  // namespace Ostrel
