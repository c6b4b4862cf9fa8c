#pragma once
// The shared test platform, under the name the command tests use.
#include "support/test_platform.hpp"

namespace kivo::test {
using RecordingPlatform = TestPlatform;
}  // namespace kivo::test
