// The test-only parts under src/testing are linked by test programs only: the window and the bridge
// must not contain them. This test program links them, so it is the control that the search finds
// them where they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/fault_file_system.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;

std::string read_binary(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The class's name appears in a program that links it (symbols, type information, debug data).
constexpr std::string_view kMarker = "FaultFileSystem";

TEST(ProductBinaries, TestProgramsContainTheFaultFileSystem) {
  // Keep the class referenced so that the linker keeps it in this program.
  auto faults = std::make_shared<FaultFileSystem>();
  EXPECT_EQ(faults->count(FsOp::Rename), 0);
  EXPECT_NE(read_binary("/proc/self/exe").find(kMarker), std::string::npos);
}

TEST(ProductBinaries, WindowAndBridgeDoNotContainTheFaultFileSystem) {
  const fs::path build_dir = KIVO_BINARY_DIR;
  int checked = 0;
  for (const char* name : {"kivo-daily", "kivo-daily-bridge"}) {
    const fs::path binary = build_dir / name;
    if (!fs::exists(binary)) continue;  // not configured in this build
    SCOPED_TRACE(name);
    const std::string bytes = read_binary(binary);
    ASSERT_GT(bytes.size(), 100'000u);
    EXPECT_EQ(bytes.find(kMarker), std::string::npos);
    ++checked;
  }
  EXPECT_GT(checked, 0) << "neither the window nor the bridge is built in " << build_dir;
}

}  // namespace
}  // namespace kivo
