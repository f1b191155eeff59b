/*
 * Tests the flux chart helpers. AddResultsPoints lays a series on a half-hour grid, handling gaps,
 * labels and clamping. ReadFluxReport reads report JSON or rejects it, BuildWindRose and
 * RoseOffset place wind points, and further helpers build the request, duration and time-label
 * texts. Values turns doubles into ReportValues with NaN as null, and Describe and Series turn
 * points into short strings so a whole series is compared at once.
 */
#include "FluxChartPoints.h"
#include "FluxReport.h"
#include "Timezone.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// NaN marks a null: it becomes a default ReportValue, which the tests check as false.
std::vector<ReportValue> Values(std::initializer_list<double> values)
{
    std::vector<ReportValue> out;
    for (double value : values) {
        if (std::isnan(value))
            out.emplace_back();
        else
            out.emplace_back(value);
    }
    return out;
}

const double Null = NAN;

// A point as "x y label colour" with W for a white one.
std::vector<std::string> Describe(const std::vector<FluxPoint>& points)
{
    std::vector<std::string> out;
    for (const FluxPoint& point : points) {
        char text[96];
        // %.0f prints x in whole seconds and %g prints y compactly; the label and W appear only
        // when present, as in "2800 0 W".
        std::snprintf(text, sizeof text, "%.0f %g%s%s%s", point.x, point.y, point.label.empty() ? "" : " ",
                      point.label.c_str(), point.colour == GapWhite ? " W" : "");
        out.push_back(text);
    }
    return out;
}

// Defaults to the quoted key and duration index 1; each label is L plus the whole seconds, so a
// test sees which stamp got one.
std::vector<std::string> Series(const std::vector<ReportValue>& seconds, const std::vector<ReportValue>& data,
                                const char* key = "\"H\"", int durationIndex = 1)
{
    std::vector<FluxPoint> points;
    AddResultsPoints(points, seconds, data, durationIndex, key,
                     [](double seconds) { return "L" + std::to_string(int64_t(seconds)); });
    return Describe(points);
}

} // namespace

TEST(FluxChartPoints, ResultsSeriesOnTheHalfHourGrid)
{
    struct Case {
        const char* name;
        std::vector<ReportValue> seconds;
        std::vector<ReportValue> data;
        std::vector<std::string> points;
    };
    // Seven days of half hours: 336 × 1800 s = 604800 s.
    const double week = 336 * 1800.0;
    // Each stamp is judged against the last one kept, drawn or not. In the gap case 6400 − 1000 =
    // 3 × 1800, so 2800 and 4600 are filled at 0 in white and 6400 itself is white. Off-grid, 1900
    // becomes the reference, so 2800 is 900 s after it and is also only a reference, and 4600, one
    // half hour later, is drawn.
    const Case cases[] = {
        {"three on the grid, one label at step 6", Values({1000, 2800, 4600}), Values({1, 2, 3}),
         {"1000 1 L1000", "2800 2", "4600 3"}},
        {"gap of three half hours bridged white, next one blue", Values({1000, 6400, 8200}), Values({1, 2, 3}),
         {"1000 1 L1000", "2800 0 W", "4600 0 W", "6400 2 W", "8200 3"}},
        {"off-grid stamps are references only", Values({1000, 1900, 2800, 4600}), Values({1, 2, 3, 4}),
         {"1000 1 L1000", "4600 4"}},
        {"gap of 1.5 half hours: nothing filled, not drawn", Values({1000, 3700}), Values({1, 2}), {"1000 1 L1000"}},
        {"nulls skip a point", Values({1000, Null, 2800, 4600}), Values({1, 2, 3, Null}),
         {"1000 1 L1000", "2800 3"}},
        {"a gap over seven days is not filled", Values({1000, 1000 + week + 1800, 1000 + week + 3600}),
         Values({1, 2, 3}), {"1000 1 L1000", "609400 3"}},
        {"time going back is a reference only", Values({5000, 1000, 2800}), Values({1, 2, 3}),
         {"5000 1 L5000", "2800 3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Series(c.seconds, c.data), c.points) << c.name;

    // Exactly seven days: 335 white points, then the point itself, white.
    const std::vector<std::string> week7 = Series(Values({1000, 1000 + week}), Values({1, 2}));
    // 1000 + 604800 spans 336 half hours: the first point, 335 white fills and the end point make
    // 337. Index 6, at 1000 + 6 × 1800 = 11800, carries a label.
    ASSERT_EQ(week7.size(), 337u);
    EXPECT_EQ(week7[6], "11800 0 L11800 W");
    EXPECT_EQ(week7.back(), "605800 2 L605800 W");
}

TEST(FluxChartPoints, LabelsEveryStepByDuration)
{
    std::vector<ReportValue> seconds;
    std::vector<ReportValue> data;
    for (int i = 0; i < 25; ++i) {
        seconds.emplace_back(1000.0 + 1800.0 * i);
        data.emplace_back(1.0);
    }
    // Label steps by duration index: every 6th point for 0, 1 and 7, every 12th for 2 and 3, and
    // every 24th for 4 to 6. With 25 points, step 24 labels points 0 and 24.
    const int steps[] = {6, 6, 12, 12, 24, 24, 24, 6};
    for (int index = 0; index < 8; ++index) {
        std::vector<FluxPoint> points;
        AddResultsPoints(points, seconds, data, index, "\"H\"", [](double) { return std::string("x"); });
        ASSERT_EQ(points.size(), 25u);
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(points[i].label.empty(), i % size_t(steps[index]) != 0) << "index " << index << " point " << i;
    }
}

TEST(FluxChartPoints, ValuesClampedToTheFieldRange)
{
    const auto seconds = Values({1000, 2800, 4600});
    // The quoted table key co2_mole_fraction limits values to 200..1000: 150 rises to 200 and 1500
    // falls to 1000.
    EXPECT_EQ(Series(seconds, Values({150, 1500, 500}), "\"co2_mole_fraction\""),
              (std::vector<std::string>{"1000 200 L1000", "2800 1000", "4600 500"}));
    std::vector<FluxPoint> points;
    // A key the table lacks is limited to the float range: -5 becomes FLT_MIN, the smallest
    // positive normal float, and 1e40 becomes FLT_MAX.
    AddResultsPoints(points, seconds, Values({-5, 1e40, 3}), 1, "\"other\"", [](double) { return ""; });
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].y, double(FLT_MIN));
    EXPECT_EQ(points[1].y, double(FLT_MAX));
    EXPECT_EQ(points[2].y, 3.0);
    // Unquoted, the key is not the table's: 5000 is not clamped to H's 1000.
    points.clear();
    AddResultsPoints(points, Values({1000}), Values({5000}), 1, "H", [](double) { return ""; });
    EXPECT_EQ(points[0].y, 5000.0);
}

TEST(FluxChartPoints, WindRosePointsAndBearings)
{
    FluxReport report;
    ASSERT_TRUE(ReadFluxReport("{\"requestId\": \"windrose_req\", \"seconds\": [1000, 2800, 4600], \"fields\": "
                               "[{\"field\": \"wind_dir\", \"label\": \"d\", \"data\": [90, null, 0]}, "
                               "{\"field\": \"wind_speed\", \"label\": \"s\", \"data\": [3, 5, 1.5]}]}",
                               report));
    EXPECT_EQ(report.kind, FluxReport::WindRose);
    WindRose rose;
    ASSERT_TRUE(BuildWindRose(report, rose));
    ASSERT_EQ(rose.points.size(), 2u);
    // The angle is 360 minus the direction, so 90 gives 270; the null direction drops its point,
    // leaving two.
    EXPECT_EQ(rose.points[0].angle, 270.0);
    EXPECT_EQ(rose.points[0].value, 3.0);
    EXPECT_EQ(rose.top, 3.0f) << "a skipped point's speed does not count";

    struct Bearing {
        double direction;
        double x;
        double y;
    };
    for (const Bearing& b : {Bearing{0, 0, 1}, Bearing{90, 1, 0}, Bearing{180, 0, -1}, Bearing{270, -1, 0}}) {
        double x = 0.0;
        double y = 0.0;
        // A speed of 1.5 on a rose topped at 3 gives an offset of length 0.5 toward the bearing: 0
        // points up (+y) and 90 points right (+x).
        RoseOffset({360.0 - b.direction, 1.5}, 3.0, x, y);
        EXPECT_NEAR(x, b.x * 0.5, 1e-9) << b.direction;
        EXPECT_NEAR(y, b.y * 0.5, 1e-9) << b.direction;
    }

    ASSERT_TRUE(ReadFluxReport("{\"requestId\": \"windrose_req\", \"seconds\": [1000, 2800], \"fields\": "
                               "[{\"field\": \"wind_dir\", \"label\": \"d\", \"data\": [90, 10]}, "
                               "{\"field\": \"wind_speed\", \"label\": \"s\", \"data\": [3]}]}",
                               report));
    EXPECT_FALSE(BuildWindRose(report, rose)) << "fewer speeds than directions";
}

TEST(FluxChartPoints, AnswersReadOrIgnored)
{
    // The stamps are a null, a number past 64 bits, two that no zone converts, and -6e16, which
    // still converts; only 1000 and -6e16 survive.
    const std::string good = "{\"requestId\": \"series_req\", \"seconds\": [1000, null, "
                              "99999999999999999999999, -9223372036854774784, 1e17, -6e16], \"fields\": "
                              "[{\"field\": \"H\", \"label\": \"H\", \"data\": [1, 2, 3, 4, 5, 6]}]}";
    FluxReport report;
    ASSERT_TRUE(ReadFluxReport(good, report));
    EXPECT_EQ(report.kind, FluxReport::Series);
    ASSERT_EQ(report.fields.size(), 1u);
    // The field key keeps its quotes, which is the form the clamping table in AddResultsPoints
    // matches.
    EXPECT_EQ(report.fields[0].key, "\"H\"");
    ASSERT_EQ(report.seconds.size(), 6u);
    EXPECT_EQ(report.seconds[0], 1000.0);
    EXPECT_FALSE(report.seconds[1]);
    EXPECT_FALSE(report.seconds[2]) << "a time past 64 bits is skipped like a null";
    EXPECT_FALSE(report.seconds[3]) << "a time no zone can convert is skipped like a null";
    EXPECT_FALSE(report.seconds[4]) << "a time no zone can convert is skipped like a null";
    EXPECT_EQ(report.seconds[5], -6e16) << "two thousand million years ago still converts";

    // A requestId and a label that are not strings still read, giving kind Other.
    ASSERT_TRUE(ReadFluxReport("{\"requestId\": 7, \"seconds\": [1], \"fields\": [{\"field\": \"H\", "
                               "\"label\": 1, \"data\": [1]}]}",
                               report));
    EXPECT_EQ(report.kind, FluxReport::Other);

    // Each text is malformed, lacks a required piece (requestId, seconds, fields, field, label or
    // data), has an empty or short array, or holds a value of the wrong type; ReadFluxReport
    // rejects each of them.
    const char* const ignored[] = {
        "{\"requestId\": \"series_req\" \"seconds\": [1]}",                                     // syntax
        "{\"requestId\": \"series_req\", \"seconds\": [1000], \"fields\": [{\"field\": \"H\"",  // unfinished
        "{\"requestId\": \"series_req\", \"seconds\": [], \"fields\": [{\"field\": \"H\", \"label\": \"H\", "
        "\"data\": [1]}]}", // empty array
        "{\"seconds\": [1000], \"fields\": [{\"field\": \"H\", \"label\": \"H\", \"data\": [1]}]}",
        "{\"requestId\": \"series_req\", \"fields\": [{\"field\": \"H\", \"label\": \"H\", \"data\": [1]}]}",
        "{\"requestId\": \"series_req\", \"seconds\": [1000]}",
        "{\"requestId\": \"series_req\", \"seconds\": [1000], \"fields\": [{\"label\": \"H\", \"data\": [1]}]}",
        "{\"requestId\": \"series_req\", \"seconds\": [1000], \"fields\": [{\"field\": \"H\", \"data\": [1]}]}",
        "{\"requestId\": \"series_req\", \"seconds\": [1000], \"fields\": [{\"field\": \"H\", \"label\": \"H\"}]}",
        "{\"requestId\": \"series_req\", \"seconds\": [1000, 2800], \"fields\": [{\"field\": \"H\", "
        "\"label\": \"H\", \"data\": [1]}]}", // data shorter than seconds
        "{\"requestId\": \"series_req\", \"seconds\": [\"1000\"], \"fields\": [{\"field\": \"H\", "
        "\"label\": \"H\", \"data\": [1]}]}",
        "{\"requestId\": \"series_req\", \"seconds\": [1000], \"fields\": [{\"field\": 5, \"label\": \"H\", "
        "\"data\": [1]}]}",
        "{\"requestId\": \"series_req\", \"seconds\": [1000], \"fields\": {\"field\": \"H\"}}",
        "{\"requestId\": \"series_req\", \"seconds\": [1000], \"fields\": [{\"field\": \"H\", \"label\": \"H\", "
        "\"data\": [true]}]}",
    };
    for (const char* text : ignored)
        EXPECT_FALSE(ReadFluxReport(text, report)) << text;
}

TEST(FluxChartPoints, RequestTexts)
{
    // Given 2, the results request carries startDate=2, while the wind request asks for last=96.
    EXPECT_EQ(ResultsRequest(2, "co2_flux"),
              "(Fluxes(Report series?field=co2_flux&startDate=2&requestId=series_req))");
    EXPECT_EQ(WindRequest(2), "(Fluxes(Report series?field=wind_dir&field=wind_speed&last=96&requestId=windrose_req))");
    // ReadDays gives the text's number, or the second argument when the text is not a number.
    EXPECT_EQ(ReadDays("7", 0), 7);
    EXPECT_EQ(ReadDays("x", 96), 96);
    EXPECT_EQ(std::string(FluxFields[3].key), "co2_flux");
    EXPECT_EQ(std::string(FluxFields[0].label), "H (W/m\u00b2)");
}

TEST(FluxChartPoints, TimeLabelsInAZoneAndInLocalTime)
{
    Timezone berlin(Timezone::FolderBeside("/nonexistent"), "Europe/Berlin");
    // 2023-11-14 22:13:20 UTC, 23:13 in Berlin; 2023-07-05 07:30 UTC, 09:30 in summer.
    EXPECT_EQ(FluxTimeLabel(1700000000.9, &berlin, true), "23:13");
    EXPECT_EQ(FluxTimeLabel(1700000000.0, &berlin, false), "14 Nov 23:13");
    EXPECT_EQ(FluxTimeLabel(1688542200.0, &berlin, false), "05 Jul 09:30");

    // A null zone uses this process's local time, so TZ is set to UTC for the check and then
    // restored or unset, with tzset after each change.
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FluxTimeLabel(1700000000.0, nullptr, false), "14 Nov 22:13");
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
