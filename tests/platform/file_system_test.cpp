// What every FileSystem offers on top of its calls: the write-all loop.
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault_file_system.hpp"
#include "support/temp_dir.hpp"

namespace kivo {
namespace {

TEST(WriteAll, ShortAndInterruptedWritesStillWriteEveryByte) {
  const std::string bytes = "every byte of this text must arrive";
  struct Case {
    const char* name;
    std::function<void(FaultFileSystem&)> arrange;
    // Looked for as a part of the message, so extra text around it does not matter.
    std::optional<std::string> error;  // nothing: every byte written
  };
  const std::vector<Case> cases = {
      {"plain", [](FaultFileSystem&) {}, std::nullopt},
      {"short writes", [](FaultFileSystem& faults) { faults.short_writes(3).always(); }, std::nullopt},
      {"interrupted", [](FaultFileSystem& faults) { faults.fail(FsOp::Write, EINTR).times(2); }, std::nullopt},
      {"nothing accepted", [](FaultFileSystem& faults) { faults.zero_write(); },
       "failed to write whole buffer"},
      {"disk full", [](FaultFileSystem& faults) { faults.fail(FsOp::Write, ENOSPC); }, "No space left on device"},
  };
  for (const Case& c : cases) {
    // A new folder and file system for each case keep armed faults from carrying over and leave
    // the name free for the exclusive create.
    test::TempDir dir;
    auto faults = std::make_shared<FaultFileSystem>();
    c.arrange(*faults);
    auto file = faults->create_exclusive(dir / "out.txt", 0644);
    ASSERT_TRUE(file) << c.name;
    auto written = write_all(*faults, *file, bytes);
    // Closed before the outcome is judged, so a failed write does not leave the handle open.
    ASSERT_TRUE(faults->close(*file)) << c.name;
    if (!c.error) {
      EXPECT_TRUE(written) << c.name << ": " << written.error().message;
      EXPECT_EQ(dir.read("out.txt"), bytes) << c.name;
    } else {
      // A write that accepts nothing has to end in an error, because a loop that simply tried
      // again would never finish.
      ASSERT_FALSE(written) << c.name;
      EXPECT_NE(written.error().message.find(*c.error), std::string::npos) << c.name << ": " << written.error().message;
    }
  }
}

}  // namespace
}  // namespace kivo
