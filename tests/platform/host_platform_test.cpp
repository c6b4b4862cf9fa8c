// The host's own folders and identity, shared by the window and the test bridge.
#include "platform/host_platform.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// The expected paths are built from the HOME set here, so the answer doesn't depend on the account
// that runs the test.
TEST(UserFolders, XdgValuesWinOnlyWhenAbsolute) {
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(*user_folder("XDG_CONFIG_HOME", ".config"), std::filesystem::path("/cfg/app.kivodaily.desktop"));
  // A relative value is treated as if the variable were not set, so the lookup falls back to HOME
  // plus the second argument.
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  EXPECT_EQ(*user_folder("XDG_CONFIG_HOME", ".config"),
            std::filesystem::path("/home/someone/.config/app.kivodaily.desktop"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(*user_folder("XDG_CONFIG_HOME", ".config"),
            std::filesystem::path("/home/someone/.config/app.kivodaily.desktop"));
  EXPECT_EQ(*user_folder("XDG_DATA_HOME_UNSET_FOR_TEST", ".local/share"),
            std::filesystem::path("/home/someone/.local/share/app.kivodaily.desktop"));
  // An empty HOME counts as missing: home_directory() must still find a folder. Its value depends
  // on the account, so only its presence is checked.
  setenv("HOME", "", 1);
  auto from_account = home_directory();
  ASSERT_TRUE(from_account);
  EXPECT_FALSE(from_account->empty());
  setenv("HOME", saved_home.c_str(), 1);
}

TEST(HostPlatform, AnswersWithTheSharedLookups) {
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* saved_config = std::getenv("XDG_CONFIG_HOME");
  // The text is copied because later setenv and unsetenv calls may invalidate the pointer from
  // getenv. After this, saved_config only tells whether the variable was set.
  std::string config = saved_config ? saved_config : "";
  setenv("HOME", "/home/someone", 1);
  unsetenv("XDG_CONFIG_HOME");
  // Only these three methods are overridden, so the lookups checked below are the ones
  // HostPlatform brings itself.
  struct Host : HostPlatform {
    Status open_with_default_handler(const std::string&) override { return {}; }
    void pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) override {
      done(std::nullopt);
    }
    void emit_workspace_change(const WorkspaceChangeEvent&) override {}
  } host;
  EXPECT_EQ(*host.home_dir(), std::filesystem::path("/home/someone"));
  EXPECT_EQ(*host.config_dir(), std::filesystem::path("/home/someone/.config") / kApplicationId);
  auto executable = host.executable_path();
  ASSERT_TRUE(executable);
  EXPECT_TRUE(std::filesystem::exists(*executable)) << *executable;
  EXPECT_EQ(executable, running_executable());
  setenv("HOME", saved_home.c_str(), 1);
  // If the variable was not set before, it stays unset, as the unsetenv above left it.
  if (saved_config) setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}


}  // namespace
}  // namespace kivo
