// Each host test runs on a simulated machine whose drive C: is a scratch directory
// of its own, under MIRVEX_SCRATCH (set by ctest).
#pragma once

#include "platform/host/host_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The current test's directory; `variant` separates the cases of one test.
inline std::string test_scratch_root(const std::string& variant = "") {
    const char* base = std::getenv("MIRVEX_SCRATCH");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + variant;
    for (char& c : name) {
        if (c == '/') c = '_';  // parameterized tests have slashes in their names
    }
    return std::string(base != nullptr ? base : "/tmp/mirvex-scratch") + "/" + name;
}

// A new machine on an emptied scratch directory.
inline void reset_test_machine(const std::string& variant = "") {
    std::string root = test_scratch_root(variant);
    std::filesystem::remove_all(root);
    host_reset(root);
}
