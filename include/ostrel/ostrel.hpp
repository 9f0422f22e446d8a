// Everything a host of Ostrel uses.
#pragma once

#include "ostrel/classes/application.hpp"
#include "ostrel/classes/component.hpp"
#include "ostrel/classes/exceptions.hpp"
#include "ostrel/classes/object.hpp"
#include "ostrel/classes/package.hpp"
#include "ostrel/classes/palette.hpp"
#include "ostrel/classes/stored_form.hpp"
#include "ostrel/classes/thread_priority.hpp"
#include "ostrel/classes/typinfo.hpp"
#include "ostrel/command_line.hpp"
#include "ostrel/quaybridge.hpp"
#include "ostrel/sgr.hpp"
#include "ostrel/types.hpp"

namespace Ostrel {

// Puts TQuaybridge on the palette page "Harvik".
void Register();

}  // namespace Ostrel
