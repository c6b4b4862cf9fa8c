#include "platform/main_loop.hpp"

#include <glib.h>

namespace kivo {

void post_to_main_loop(std::function<void()> work) {
  using Work = std::function<void()>;
  // An idle source on the default context: g_idle_add_full is thread-safe and wakes the loop.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), +[](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace kivo
