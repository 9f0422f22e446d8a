// Everything a host that runs consoles uses. Design tools add
// ostrel/design.hpp.
#pragma once

#include "ostrel/child_environment.hpp"
#include "ostrel/command_line.hpp"
#include "ostrel/quaybridge.hpp"
#include "ostrel/runtime/application.hpp"
#include "ostrel/runtime/component.hpp"
#include "ostrel/runtime/exceptions.hpp"
#include "ostrel/runtime/object.hpp"
#include "ostrel/runtime/thread_priority.hpp"
#include "ostrel/sgr.hpp"
#include "ostrel/types.hpp"
