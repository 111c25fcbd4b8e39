// WebViewItem: the required fields of a live web page entry, its defaults and the bounds of its numbers.
#include "Bridge/WebViewItem.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// The smallest valid entry, with the fields of the patch laid over it (a null removes a field).
Json entry(const Json& patch = Json::object())
{
    Json base = { { "key", "w~2#news" }, { "url", "https://news.example/today" }, { "x", 1 }, { "y", 2 },
        { "width", 300 }, { "height", 200 } };
    for (const auto& [key, value] : patch.items()) {
        if (value.is_null())
            base.erase(key);
        else
            base[key] = value;
    }
    return base;
}

} // namespace

TEST(WebViewItem, TakesDefaultsForEverythingButItsIdentityAddressAndFrame)
{
    auto item = WebViewItem::read(entry());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->key, "w~2#news");
    EXPECT_EQ(item->url, "https://news.example/today");
    EXPECT_EQ(item->frame, (PageRect { 1, 2, 300, 200 }));
    EXPECT_EQ(item->radius, 0);
    EXPECT_EQ(item->zoom, 1);
    EXPECT_FALSE(item->mobile);
    EXPECT_TRUE(item->interactive);
    EXPECT_EQ(item->refresh, 0);
    EXPECT_EQ(item->reload, "0");
    EXPECT_EQ(item->idle, WebViewItem::IdleMode::Pause);
    EXPECT_EQ(item->idleAfter, 60);
}

TEST(WebViewItem, RefusesEntriesWithoutIdentityWebAddressOrFrame)
{
    struct Case {
        Json patch;
        bool accepted;
    };
    const Case cases[] = {
        { { { "url", "HTTPS://NEWS.example" } }, true },
        { { { "url", "http://news.example" } }, true },
        { { { "key", "" } }, true },
        { { { "width", 0 }, { "height", -5 } }, true },
        { { { "key", nullptr } }, false },
        { { { "key", 5 } }, false },
        { { { "url", "file:///etc/passwd" } }, false },
        { { { "url", "about:blank" } }, false },
        { { { "url", "zembrio://app/runtime/index.html" } }, false },
        { { { "url", "news.example" } }, false },
        { { { "url", "javascript:alert(1)" } }, false },
        { { { "url", nullptr } }, false },
        { { { "x", "1" } }, false },
        { { { "height", nullptr } }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebViewItem::read(entry(c.patch)).has_value(), c.accepted) << c.patch.dump();
    EXPECT_FALSE(WebViewItem::read(Json::array()));
}

TEST(WebViewItem, BringsOptionsWithinTheirBounds)
{
    using Idle = WebViewItem::IdleMode;
    struct Case {
        Json patch;
        double zoom;
        double refresh;
        double idleAfter;
        Idle idle;
    };
    const Case cases[] = {
        { { { "zoom", 0.1 } }, 0.3, 0, 60, Idle::Pause },
        { { { "zoom", 5 } }, 3, 0, 60, Idle::Pause },
        { { { "zoom", "2" } }, 1, 0, 60, Idle::Pause },
        { { { "zoom", 1.5 }, { "refresh", -5 } }, 1.5, 0, 60, Idle::Pause },
        { { { "refresh", 30 }, { "idleAfter", 3 } }, 1, 30, 10, Idle::Pause },
        { { { "idleAfter", 10 }, { "idle", "live" } }, 1, 0, 10, Idle::Live },
        { { { "idle", "Live" } }, 1, 0, 60, Idle::Pause },
        { { { "idle", "blur" } }, 1, 0, 60, Idle::Blur },
        { { { "idle", "sleep" } }, 1, 0, 60, Idle::Sleep },
        { { { "idle", 1 } }, 1, 0, 60, Idle::Pause },
    };
    for (const auto& c : cases) {
        auto item = WebViewItem::read(entry(c.patch));
        ASSERT_TRUE(item) << c.patch.dump();
        EXPECT_EQ(item->zoom, c.zoom) << c.patch.dump();
        EXPECT_EQ(item->refresh, c.refresh) << c.patch.dump();
        EXPECT_EQ(item->idleAfter, c.idleAfter) << c.patch.dump();
        EXPECT_EQ(item->idle, c.idle) << c.patch.dump();
    }

    auto item = WebViewItem::read(
        entry({ { "radius", 14 }, { "mobile", true }, { "interactive", false }, { "reload", "7" } }));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->radius, 14);
    EXPECT_TRUE(item->mobile);
    EXPECT_FALSE(item->interactive);
    EXPECT_EQ(item->reload, "7");
    auto wrongTypes = WebViewItem::read(
        entry({ { "radius", "14" }, { "mobile", 1 }, { "interactive", 0 }, { "reload", 7 } }));
    ASSERT_TRUE(wrongTypes);
    EXPECT_EQ(wrongTypes->radius, 0);
    EXPECT_FALSE(wrongTypes->mobile);
    EXPECT_TRUE(wrongTypes->interactive);
    EXPECT_EQ(wrongTypes->reload, "0");
}
