#pragma once

// The settings window's pages, by the numbers it opens them at.
struct SettingsPages {
    enum Page : unsigned {
        General = 0, Time = 1, Network = 2, Manual = 3, Advanced = 4, Head4470 = 5, Veldra = 6, Flow = 7,
        Integration = 8, IntakeTube = 10
    };
};
