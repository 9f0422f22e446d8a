// Serves Ostrel's GUI thread in Qt's event loop.
#pragma once

namespace Ostrel {

// Makes Qt's main thread the GUI thread and has Qt's event loop run every
// synchronised call, so that each event of each component arrives there,
// woken through the wake callback by a call queued into Qt's main thread:
// no polling, no timer, and the same on every system. Call it in Qt's main
// thread once the QCoreApplication exists; serving ends with that
// application. Calling it again changes nothing. It takes the wake
// callback for itself. Throws Exception when there is no application or
// when called in another thread.
void ServeInQtEventLoop();

}  // namespace Ostrel
