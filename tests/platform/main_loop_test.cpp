// Work handed to the main loop runs there, later, in the order it was handed over.
#include "platform/main_loop.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Runs the default main context until `done` holds or the deadline passes; answers `done()`.
template <typename Done>
bool run_until(Done done, std::chrono::seconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  return done();
}

TEST(MainLoop, WorkFromTheLoopThreadRunsLaterInOrder) {
  std::vector<int> ran;
  post_to_main_loop([&] { ran.push_back(1); });
  post_to_main_loop([&] { ran.push_back(2); });
  EXPECT_TRUE(ran.empty()) << "never at once, also on the loop's own thread";
  ASSERT_TRUE(run_until([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(MainLoop, WorkFromAnotherThreadRunsOnTheLoopThread) {
  const auto loop_thread = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) post_to_main_loop([&] { ran_on.push_back(std::this_thread::get_id()); });
  });
  worker.join();
  ASSERT_TRUE(run_until([&] { return ran_on.size() == 3; }));
  for (const auto& id : ran_on) EXPECT_EQ(id, loop_thread);
}

}  // namespace
}  // namespace kivo
