#pragma once

#include <string>

class Item;

// Units of a real-time chart's time axis, as the setup stores them.
enum ChartUnits : int
{
    ChartMinutes = 0,
    ChartSeconds = 1,
    ChartDecimalTime = 2
};

// One value axis of a real-time chart: the item drawn (the catalogue's "None"
// item draws nothing), its range unless it scales itself, and the colour
// (0x00BBGGRR).
struct ChartAxisSettings {
    Item* item = nullptr;
    float maximum = 1000.0f;
    float minimum = 0.0f;
    bool autoScale = true;
    int color = 0;
};

// What the chart setup chooses for one chart.
struct ChartSettings {
    ChartAxisSettings left;
    ChartAxisSettings right;
    int span = 60;
    int units = ChartSeconds;
};

// True when the item draws no line (the catalogue's "None", or no item).
bool IsNoneItem(const Item* item);

// The span field: a whole decimal integer (blanks around it allowed);
// anything else, a fraction or a number too large for an int included, gives
// 1000.
int SpanFromText(const std::string& text);

// A range field: value takes the whole text read as a number (C locale,
// blanks around it allowed); a text that does not read as one leaves value
// unchanged and gives false.
bool ReadRangeText(const std::string& text, float& value);

// The number as a range field shows it: the shortest text that reads back
// as the same float ("1000", "0", "12.5").
std::string RangeText(float value);

// Where a chart saved as a bitmap goes: ".bmp" is appended unless the name
// already ends in exactly ".bmp" (so "x.BMP" becomes "x.BMP.bmp").
std::string BitmapFileName(const std::string& name);
