// Host names and the site keys of their hidden-element rules, shared by the store's tests and the page
// script's tests in the browser engine, so that both sides are held to one table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zembrio::testing {

struct SiteKeyCase {
    std::optional<std::string> host;
    std::optional<std::string> key;
};

inline const std::vector<SiteKeyCase>& siteKeyCases()
{
    static const std::vector<SiteKeyCase> cases {
        { "WWW.Example.TEST", "example.test" },
        { "example.test", "example.test" },
        { "www.test", "www.test" }, // only two parts: the prefix stays
        { "m.example.test", "example.test" },
        { "mobile.news.example.test", "news.example.test" },
        { "www.m.example.test", "example.test" }, // one prefix after another
        { "www.mobile.example.test", "example.test" },
        { "www.m.test", "m.test" }, // after "www." only two parts are left
        { "mobile.m.example.test", "m.example.test" }, // "m." is tried before "mobile." goes
        { "www.www.example.test", "www.example.test" }, // each prefix once
        { "news.www.example.test", "news.www.example.test" }, // prefixes only at the front
        { "", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    return cases;
}

} // namespace zembrio::testing
