// The class record of TQuaybridge: its constructor and its published
// properties, for the palette, design tools and stored forms.
#pragma once

#include "ostrel/design/typinfo.hpp"

namespace Ostrel {

extern const TComponentClass QuaybridgeClass;

}  // namespace Ostrel
