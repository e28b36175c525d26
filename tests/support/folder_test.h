// A test with a fresh folder of its own, named as the test, under this
// process's scratch folder, removed after it.
#ifndef CORVEL_TESTS_FOLDER_TEST_H
#define CORVEL_TESTS_FOLDER_TEST_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace corvel::test {

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path dir_;
};

}  // namespace corvel::test

#endif
