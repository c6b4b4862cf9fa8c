#pragma once
// Handing work to the GLib main loop, which the window and the test bridge both run on their main
// thread: back-end events from the watcher's thread, replies of commands that answer later, and
// test dialogs that answer as the real ones do.
#include <functional>

namespace kivo {

// Runs `work` on the default main context's thread during a later iteration of its loop, never
// at once, also when called on that thread. Safe to call from any thread. Work still queued when
// the loop is never run again is dropped unrun (and destroyed).
void post_to_main_loop(std::function<void()> work);

}  // namespace kivo
