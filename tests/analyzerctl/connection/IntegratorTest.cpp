/*
 * Tests Integrator, which adds each value divided by the sample rate to a running sum and keeps
 * the largest value seen as the peak. The table covers scaling, a zero rate, negative values and
 * no values at all. Separate tests cover summing precision and what Reset keeps.
 */
#include "Integrator.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct IntegratorCase {
    const char* name;
    float rate;
    std::vector<float> values;
    float sum;
    float peak;
};

class IntegratorCases : public ::testing::TestWithParam<IntegratorCase> {};

TEST_P(IntegratorCases, SumAndPeak)
{
    const IntegratorCase& c = GetParam();
    Integrator integrator(c.rate);
    for (float v : c.values)
        integrator.Add(v);
    EXPECT_FLOAT_EQ(integrator.GetSum(), c.sum);
    EXPECT_EQ(integrator.GetPeak(), c.peak);
}

// numeric_limits<float>::min() is the smallest positive float, not the lowest, so the peak starts
// just above zero and all-negative input never replaces it.
const float FloatMin = std::numeric_limits<float>::min();

INSTANTIATE_TEST_SUITE_P(
    Table, IntegratorCases,
    ::testing::Values(IntegratorCase{"TenRecordsAtTenHz", 10.0f, std::vector<float>(10, 5.0f), 5.0f, 5.0f},
                      IntegratorCase{"RateZeroLeavesValuesUnscaled", 0.0f, {1.5f, 2.5f}, 4.0f, 2.5f},
                      IntegratorCase{"NegativeValuesKeepTheStartPeak", 1.0f, {-1.0f, -2.0f}, -3.0f, FloatMin},
                      IntegratorCase{"NothingAdded", 10.0f, {}, 0.0f, FloatMin}),
    [](const ::testing::TestParamInfo<IntegratorCase>& info) { return std::string(info.param.name); });

TEST(Integrator, CompensatedSumKeepsSmallSteps)
{
    // 0.1 added a million times: a plain float sum drifts by about 1%.
    Integrator integrator(0.0f);
    for (int i = 0; i < 1000000; ++i)
        integrator.Add(0.1f);
    EXPECT_NEAR(integrator.GetSum(), 100000.0f, 1.0f);
}

TEST(Integrator, ResetKeepsTheRate)
{
    Integrator integrator(2.0f);
    integrator.Add(8.0f);
    integrator.Reset();
    EXPECT_EQ(integrator.GetSum(), 0.0f);
    EXPECT_EQ(integrator.GetPeak(), FloatMin);
    integrator.Add(8.0f);
    // 8 divided by the kept rate of 2 gives 4.
    EXPECT_EQ(integrator.GetSum(), 4.0f);
}

} // namespace
