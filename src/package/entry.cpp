// What a package exports to the host that loads it.
#include "ostrel/design.hpp"

// The design host finds and runs this when it installs the package.
extern "C" void Register() { Ostrel::Register(); }
