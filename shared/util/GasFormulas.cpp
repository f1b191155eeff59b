/*
 * Ideal-gas and saturation formulas, computed in long double and narrowed to float, with kelvin as
 * Celsius plus 273.15.
 */
#include "GasFormulas.h"

#include <cmath>

namespace {

constexpr long double gasConstant = 8.314L;
constexpr long double zeroCelsius = 273.15L;
constexpr long double magnusA = 17.502L;
constexpr long double magnusB = 240.97L;
constexpr long double saturationAtZero = 613.65L;
constexpr float vapourFactor = 613665.0f;

long double Kelvin(float celsius)
{
    return celsius + zeroCelsius;
}

} // namespace

float DensityFromMoleFraction(float x, float pressure, float temperature)
{
    // kPa times 1000 is Pa: at 100 kPa and 25 °C this gives 100000 / (298.15 × 8.314) ≈ 40.34
    // mol/m3, and x = 400 then gives 16.14.
    float molesOfAir = static_cast<float>(pressure * 1000.0L / (Kelvin(temperature) * gasConstant));
    return static_cast<float>(x * static_cast<long double>(molesOfAir) * 0.001L);
}

float VapourDensityFromDewPoint(float dewPoint, float temperature)
{
    long double saturation = std::exp(magnusA * dewPoint / (dewPoint + magnusB));
    return static_cast<float>(saturation * (vapourFactor / (Kelvin(temperature) * gasConstant)));
}

float MoleFractionFromDensity(float density, float pressure, float temperature)
{
    if (pressure == 0)
        return 0;
    // The inverse of the density formula: 16.14 × 8.314 × 298.15 / 100 ≈ 400 at the same
    // conditions.
    return static_cast<float>(density * gasConstant * Kelvin(temperature) / pressure);
}

float MilliMoleFractionFromDensity(float density, float pressure, float temperature)
{
    if (pressure == 0)
        return 0;
    return static_cast<float>(density * gasConstant * Kelvin(temperature) / (pressure * 1000.0L));
}

float DewPointFromMoleFraction(float x, float pressure)
{
    long double vapourPressure = static_cast<long double>(x) * pressure;
    // mmol/mol times kPa is Pa: 10 × 100 = 1000 Pa gives l ≈ 0.488 and a dew point near 6.9 °C.
    // The negated test also sends NaN to -65.
    if (!(vapourPressure >= 1))
        return -65;
    float l = static_cast<float>(std::log(vapourPressure / saturationAtZero));
    return static_cast<float>(magnusB * l / (magnusA - l));
}
