#pragma once

// Ideal-gas and saturation-curve conversions. Densities in mmol/m3, CO2 mole
// fractions in umol/mol, H2O mole fractions in mmol/mol, pressures in kPa,
// temperatures and dew points in degrees Celsius.

float DensityFromMoleFraction(float x, float pressure, float temperature);
float VapourDensityFromDewPoint(float dewPoint, float temperature);
// Both give 0 when the pressure is 0.
float MoleFractionFromDensity(float density, float pressure, float temperature);
float MilliMoleFractionFromDensity(float density, float pressure, float temperature);
// -65 when the vapour pressure is below 1 Pa or not a number.
float DewPointFromMoleFraction(float x, float pressure);
