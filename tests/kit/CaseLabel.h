// Names each test of a parameterised suite after its case's label member,
// as the test list and --gtest_filter show it:
//   INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults), CaseLabel());
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vela {
namespace testing {

struct CaseLabel {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.label);
  }
};

}  // namespace testing
}  // namespace vela
