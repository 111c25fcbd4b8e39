// NetworkAccess: host-list normalisation, URL matching, widget ids of copy ids, host patterns in words.
#include "Bridge/NetworkAccess.h"

#include <gtest/gtest.h>

using namespace zembrio;

using Hosts = std::vector<std::string>;

// Checks with tables how declared hosts are cleaned up and compared with addresses, then how the
// lists are kept per widget. Declarations are reduced to bare lower-case hosts, and `allows`
// compares an address with such a list. The id test shows how a copy id leads back to its widget,
// which the last test relies on: there copies declare and look up hosts through one shared list.
TEST(NetworkAccess, NormalisesDeclaredHosts)
{
    struct Case {
        Json network;
        Hosts expected;
    };
    const Case cases[] = {
        { "api.example.com", { "api.example.com" } },
        { Json::array({ 42, "a.com", true, "b.com" }), { "a.com", "b.com" } },
        { " HTTPS://API.Example.com:8080/v1/items?q=1 \n", { "api.example.com" } },
        { "http://user:pw@host.com:1/", { "host.com" } },
        { "example.com/path", { "example.com" } },
        { "example.com:8443", { "example.com" } },
        { "//example.com/x", { "example.com" } },
        { Json::array({ "*", "*.Example.org", "a.com", "a.com" }),
            { "*", "*.example.org", "a.com", "a.com" } },
        { Json::array({ "", "   ", "https://", "https:///path", "/", "not a url://x" }), {} },
        { nullptr, {} },
        { 5, {} },
        { Json { { "host", "a.com" } }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkAccess::hosts(c.network), c.expected) << c.network.dump();
}

TEST(NetworkAccess, AllowsMatchingHttpHosts)
{
    struct Case {
        const char* url;
        Hosts declared;
        bool allowed;
    };
    // A plain host matches only itself, whatever the port. "*.example.com" covers the domain
    // itself and subdomains at any depth, but not "badexample.com", where no dot precedes the
    // suffix. Even "*" admits only http and https addresses that have a host.
    const Case cases[] = {
        { "https://example.com/x", { "example.com" }, true },
        { "http://example.com:8080/x?y", { "example.com" }, true },
        { "HTTPS://EXAMPLE.com", { "example.com" }, true },
        { "https://api.example.com", { "example.com" }, false },
        { "https://example.com", { "*.example.com" }, true },
        { "https://a.b.example.com", { "*.example.com" }, true },
        { "https://badexample.com", { "*.example.com" }, false },
        { "https://anything.net", { "other.org", "*" }, true },
        { "ftp://example.com", { "*" }, false },
        { "file:///etc/passwd", { "*" }, false },
        { "example.com", { "*" }, false },
        { "https:///path", { "*" }, false },
        { "https://example.com", {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkAccess::allows(c.url, c.declared), c.allowed) << c.url;
}

TEST(NetworkAccess, WidgetIDsAndDisplay)
{
    struct Case {
        const char* copyID;
        const char* widgetID;
    };
    // The id ends at the first "~" after some text, so "clock-jsx~2~3" gives "clock-jsx". A
    // leading "~" is passed over instead of leaving an empty id.
    const Case cases[] = {
        { "clock-jsx", "clock-jsx" },
        { "clock-jsx~2", "clock-jsx" },
        { "clock-jsx~2~3", "clock-jsx" },
        { "~clock", "clock" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkAccess::widgetID(c.copyID), c.widgetID) << c.copyID;
    // Only the lone star is put into words; a pattern with a domain is shown as it stands.
    EXPECT_EQ(NetworkAccess::display("*"), "any website");
    EXPECT_EQ(NetworkAccess::display("*.example.com"), "*.example.com");
}

TEST(NetworkAccess, KeepsTheHostsEachWidgetDeclaredLast)
{
    using Owner = std::optional<std::string>;
    NetworkAccess access;
    // A widget that hasn't declared anything has an empty list.
    EXPECT_EQ(access.hosts(Owner("news")), Hosts {});

    // A second copy declares for the whole widget, in normalised form; a single text is one host.
    access.declare("news~2", Json { { "network", { "HTTPS://API.News.example/v1", 5, "*.cdn.example" } } });
    access.declare("weather", Json { { "network", "api.weather.example" } });
    const Hosts news { "api.news.example", "*.cdn.example" };
    EXPECT_EQ(access.hosts(Owner("news")), news);
    EXPECT_EQ(access.hosts(Owner("news~2")), news);
    // Copy 7 never declared anything itself; it gets the list because lookups go by widget as
    // well.
    EXPECT_EQ(access.hosts(Owner("news~7")), news);
    EXPECT_EQ(access.hosts(Owner("weather")), Hosts { "api.weather.example" });
    // A request without an owner gets no hosts, even though two widgets have declared some by now.
    EXPECT_EQ(access.hosts(Owner()), Hosts {});

    // Metadata without "network", or none at all, empties the widget's list and leaves the others alone.
    struct Case {
        std::optional<Json> meta;
    };
    // An array has no "network" field, so it empties the list just as an object without that field
    // does.
    const Case emptying[] = { { std::nullopt }, { Json { { "name", "News" } } }, { Json::array() } };
    for (const auto& c : emptying) {
        // Fills the list again in each round; without this, the second and third case would pass
        // on a list that was already empty.
        access.declare("news~2", Json { { "network", { "api.news.example" } } });
        access.declare("news~3", c.meta);
        EXPECT_EQ(access.hosts(Owner("news")), Hosts {}) << (c.meta ? c.meta->dump() : "(none)");
    }
    EXPECT_EQ(access.hosts(Owner("weather")), Hosts { "api.weather.example" });
}
