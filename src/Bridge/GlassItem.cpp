// Reading glass items from the elements of a page's "glass" message.
#include "Bridge/GlassItem.h"

#include "Bridge/CSSColor.h"

#include <cmath>
#include <string>

namespace zembrio {

std::optional<GlassItem> GlassItem::read(const Json& element)
{
    // Numbers from JSON text are always finite; a value built otherwise is held to the same rule.
    auto frame = PageRect::read(element);
    if (!frame || !std::isfinite(frame->x) || !std::isfinite(frame->y) || !std::isfinite(frame->width)
        || !std::isfinite(frame->height))
        return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string_view> {
        auto found = element.find(key);
        if (found == element.end() || !found->is_string())
            return std::nullopt;
        return std::string_view(found->get_ref<const std::string&>());
    };
    GlassItem item;
    item.frame = *frame;
    if (auto radius = element.find("radius"); radius != element.end())
        item.radius = numberValue(*radius).value_or(0);
    if (!std::isfinite(item.radius))
        item.radius = 0;
    item.clear = text("style") == "clear";
    item.tint = CSSColor::parse(text("tint"));
    item.material = text("material") == "frosted" ? Material::Frosted : Material::Glass;
    return item;
}

} // namespace zembrio
