// GlassItem: one element of a page's "glass" message, key by key: the required rectangle, and the fallbacks
// of the radius, the style, the tint and the material.
#include "Bridge/GlassItem.h"

#include <gtest/gtest.h>
#include <limits>

using namespace zembrio;

namespace {

// The smallest valid element, with the fields of the patch laid over it (a null removes a field).
Json element(const Json& patch = Json::object())
{
    Json base = { { "x", 1 }, { "y", 2 }, { "width", 30 }, { "height", 40 } };
    for (const auto& [key, value] : patch.items()) {
        if (value.is_null())
            base.erase(key);
        else
            base[key] = value;
    }
    return base;
}

} // namespace

TEST(GlassItem, ReadsAnElementByItsTable)
{
    using Material = GlassItem::Material;
    const PageRect frame { 1, 2, 30, 40 };
    const GlassItem plain { frame, 0, false, std::nullopt, Material::Glass };
    auto with = [&](auto change) {
        GlassItem item = plain;
        change(item);
        return item;
    };
    struct Case {
        Json patch;
        std::optional<GlassItem> expected;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { Json::object(), plain },
        { { { "x", -5.5 }, { "y", 1e6 }, { "width", 0 }, { "height", -3 } },
            GlassItem { { -5.5, 1e6, 0, -3 }, 0, false, std::nullopt, Material::Glass } },
        // The rectangle: four numbers, each required.
        { { { "x", nullptr } }, std::nullopt },
        { { { "y", nullptr } }, std::nullopt },
        { { { "width", nullptr } }, std::nullopt },
        { { { "height", nullptr } }, std::nullopt },
        { { { "x", "1" } }, std::nullopt },
        { { { "width", true } }, std::nullopt },
        { { { "height", Json::array({ 40 }) } }, std::nullopt },
        { { { "width", infinity } }, std::nullopt },
        { { { "y", std::numeric_limits<double>::quiet_NaN() } }, std::nullopt },
        // The radius: a number, else 0.
        { { { "radius", 12.5 } }, with([](GlassItem& item) { item.radius = 12.5; }) },
        { { { "radius", "8" } }, plain },
        { { { "radius", false } }, plain },
        { { { "radius", infinity } }, plain },
        // The style: clear only for "clear".
        { { { "style", "clear" } }, with([](GlassItem& item) { item.clear = true; }) },
        { { { "style", "Clear" } }, plain },
        { { { "style", " clear" } }, plain },
        { { { "style", "regular" } }, plain },
        { { { "style", 1 } }, plain },
        // The tint: CSS colour text, else none.
        { { { "tint", "#336699" } }, with([](GlassItem& item) {
             item.tint = RGBColor { 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1 };
         }) },
        { { { "tint", " RGBA(255, 0, 0, 0.25) " } }, with([](GlassItem& item) {
             item.tint = RGBColor { 1, 0, 0, 0.25 };
         }) },
        { { { "tint", "red" } }, plain },
        { { { "tint", "" } }, plain },
        { { { "tint", 0xff0000 } }, plain },
        { { { "tint", Json::object() } }, plain },
        // The material: "frosted", else glass.
        { { { "material", "frosted" } }, with([](GlassItem& item) { item.material = Material::Frosted; }) },
        { { { "material", "glass" } }, plain },
        { { { "material", "Frosted" } }, plain },
        { { { "material", "metal" } }, plain },
        { { { "material", 2 } }, plain },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlassItem::read(element(c.patch)), c.expected) << c.patch.dump();
}

TEST(GlassItem, ReadsNothingButObjects)
{
    for (const Json& value : { Json(nullptr), Json("x"), Json(3), Json::array({ 1, 2, 30, 40 }) })
        EXPECT_FALSE(GlassItem::read(value)) << value.dump();
}
