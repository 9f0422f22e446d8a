// Serves Ostrel's GUI thread in a GLib main context.
#pragma once

#include <glib.h>

namespace Ostrel {

// Makes the calling thread the GUI thread and has Context's main loop (the
// default context when null) run every synchronised call, woken through the
// wake callback: no polling, no timer. Call it in the thread that runs the
// context's loop. Serving another context replaces the former.
void ServeInGLibMainContext(GMainContext* Context = nullptr);

// Ends the serving; calls made after it wait for ProcessMessages.
void StopServingGLibMainContext();

}  // namespace Ostrel
