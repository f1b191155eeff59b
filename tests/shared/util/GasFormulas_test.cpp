/*
 * Checks the gas formulas against worked values and against each other. These cover density from a
 * mole fraction, water vapour density from a dew point, mole fractions back from density, and dew
 * point from a millimole fraction and pressure.
 */
#include "GasFormulas.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(GasFormulas, DensityFromMoleFraction)
{
    EXPECT_NEAR(DensityFromMoleFraction(400, 101.325f, 25), 16.35f, 0.01f);
    EXPECT_EQ(DensityFromMoleFraction(0, 101.325f, 25), 0);
}

TEST(GasFormulas, VapourDensityFromDewPoint)
{
    EXPECT_NEAR(VapourDensityFromDewPoint(0, 0), 270.2f, 0.05f);
    // 613665 / (273.15 * 8.314) at a dew point of 0.
    EXPECT_NEAR(VapourDensityFromDewPoint(0, 0), 613665.0 / (273.15 * 8.314), 1e-3);
}

TEST(GasFormulas, MoleFractionsFromDensity)
{
    // Zero pressure gives 0 instead of dividing by zero.
    EXPECT_EQ(MoleFractionFromDensity(16, 0, 20), 0);
    EXPECT_EQ(MilliMoleFractionFromDensity(500, 0, 20), 0);
    EXPECT_NEAR(MoleFractionFromDensity(16.35f, 101.325f, 25), 400, 0.5f);
    // The expected value is density·8.314·(T+273.15)/(P·1000), here 500·8.314·293.15/100000 ≈
    // 12.19.
    EXPECT_NEAR(MilliMoleFractionFromDensity(500, 100, 20), 500 * 8.314 * 293.15 / 100000, 1e-4);
}

TEST(GasFormulas, DewPointFromMoleFraction)
{
    // Zero, tiny, NaN and negative inputs all give the floor of -65.
    EXPECT_EQ(DewPointFromMoleFraction(0, 101.3f), -65);
    EXPECT_EQ(DewPointFromMoleFraction(0.009f, 100), -65);
    EXPECT_EQ(DewPointFromMoleFraction(std::nanf(""), 100), -65);
    EXPECT_EQ(DewPointFromMoleFraction(-5, 100), -65);
    // A fraction times pressure of 613.65 gives a dew point of 0.
    EXPECT_NEAR(DewPointFromMoleFraction(613.65f, 1), 0, 1e-4);
    // 1 Pa is the lowest vapour pressure that gives a dew point.
    EXPECT_NEAR(DewPointFromMoleFraction(1, 1), -64.66f, 0.01f);
}

TEST(GasFormulas, DewPointAndVapourDensityAreNearlyInverse)
{
    // Round trip through dew point → density → fraction → dew point → density, which must agree
    // within 5e-5 relative.
    for (float dewPoint : {-20.0f, 0.0f, 10.0f, 25.0f}) {
        SCOPED_TRACE(dewPoint);
        const float temperature = 30, pressure = 98;
        float density = VapourDensityFromDewPoint(dewPoint, temperature);
        float x = MilliMoleFractionFromDensity(density, pressure, temperature);
        float back = DewPointFromMoleFraction(x, pressure);
        EXPECT_NEAR(VapourDensityFromDewPoint(back, temperature) / density, 1.0, 5e-5);
    }
}
