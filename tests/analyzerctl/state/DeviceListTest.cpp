/*
 * Checks ParseDeviceList on comma-separated entries of colon-separated fields. Entries with fewer
 * than four fields are dropped. The first, second and fourth fields give name, address and
 * version, and an optional fifth gives an IPv6 address written with dots in place of colons.
 */
#include "DeviceList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DeviceList, EntriesWithFourFieldsOrMoreAreListed)
{
    using Strings = std::vector<std::string>;
    // The last case yields one entry with an empty name: ":::" holds four empty fields, while the
    // empty pieces between commas give no entry.
    const struct {
        const char* text;
        Strings names;
    } cases[] = {
        {"", {}},
        {"dsi-a:192.168.1.20:x:1.2.3,bad:entry", {"dsi-a"}},
        {"a:10.0.0.1:x:1,b:10.0.0.2:y:2:extra,c:10.0.0.3:z", {"a", "b"}},
        {",,:::,", {""}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.text);
        Strings names;
        for (const DeviceListEntry& entry : ParseDeviceList(one.text))
            names.push_back(entry.name);
        EXPECT_EQ(names, one.names);
    }
}

// The third field is never read, and anything after the version is ignored.
TEST(DeviceList, FieldsAreNameAddressUnusedVersion)
{
    const std::vector<DeviceListEntry> list =
        ParseDeviceList("head1:192.168.0.7:x:1.2.3,head2:10.0.0.9:y:1.2.4:extra");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "head1");
    EXPECT_EQ(list[0].address, "192.168.0.7");
    EXPECT_EQ(list[0].version, "1.2.3");
    EXPECT_EQ(list[1].name, "head2");
    EXPECT_EQ(list[1].address, "10.0.0.9");
    EXPECT_EQ(list[1].version, "1.2.4");
}

// Without a fifth field, hasAddress6 is false and address6 is expected empty.
TEST(DeviceList, FifthFieldIsIPv6WithDotsForColons)
{
    const struct {
        const char* text;
        bool hasAddress6;
        const char* address6;
    } cases[] = {
        {"gd1:10.0.0.5:x:2.2.60:fe80..1", true, "fe80::1"},
        {"gd2:10.0.0.6:y:2.2.40", false, ""},
        {"gd3:10.0.0.7:z:2.3.0:fd00..7:extra", true, "fd00::7"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.text);
        const std::vector<DeviceListEntry> list = ParseDeviceList(one.text);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].hasAddress6, one.hasAddress6);
        EXPECT_EQ(list[0].address6, one.address6);
    }
}
