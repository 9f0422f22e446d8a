#include "ostrel/glib.hpp"

#include <memory>
#include <thread>

#include <ostrel/runtime/application.hpp>

namespace Ostrel {

namespace {

gboolean RunPendingCalls(gpointer) {
    Application->ProcessMessages();
    return G_SOURCE_REMOVE;
}

}  // namespace

void ServeInGLibMainContext(GMainContext* Context) {
    GMainContext* context = Context ? Context : g_main_context_default();
    // Held by the callback, so that a wake racing with the context's last
    // unref still meets a live context.
    std::shared_ptr<GMainContext> held(g_main_context_ref(context), g_main_context_unref);
    Application->SetGuiThread(std::this_thread::get_id());
    Application->SetWakeCallback([held] {
        // Attaching wakes the context from any thread; the source runs in
        // the loop's next turn, never inside the caller.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, RunPendingCalls, nullptr, nullptr);
        g_source_attach(source, held.get());
        g_source_unref(source);
    });
}

void StopServingGLibMainContext() { Application->SetWakeCallback(nullptr); }

}  // namespace Ostrel
