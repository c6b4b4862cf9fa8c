#pragma once
// The shared test platform, under the name the document tests include.
#include "support/test_platform.hpp"
