// The bridge message parser: the one place where the format of the messages a page posts is read.
#include "Bridge/BridgeMessage.h"

#include <cmath>
#include <functional>
#include <string_view>

namespace zembrio {

namespace {

// The fields of one message body (an object), each read by the house rules: a value of the wrong JSON type
// counts as missing.
class Fields {
public:
    // Keeps only a reference to the body, so the JSON must outlive this object; nested objects are
    // therefore held in a local before a second reader is built on them.
    explicit Fields(const Json& body)
        : m_body(body)
    {
    }

    // For readers that need the whole message, or need to know that a key is present whatever its
    // value.
    const Json& body() const { return m_body; }
    // A missing key reads as JSON null, which fails the type checks of the readers below, so they
    // treat "absent" and "wrong type" alike without looking the key up twice.
    const Json& any(const char* key) const
    {
        // Static because a reference to it is returned and has to stay valid after the call.
        static const Json missing;
        auto found = m_body.find(key);
        return found == m_body.end() ? missing : *found;
    }
    std::optional<std::string> text(const char* key) const
    {
        const Json& value = any(key);
        return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
    }
    std::optional<double> number(const char* key) const { return numberValue(any(key)); }
    std::optional<bool> boolean(const char* key) const
    {
        const Json& value = any(key);
        return value.is_boolean() ? std::optional(value.get<bool>()) : std::nullopt;
    }
    // Returns a copy, so the result does not depend on the body staying alive.
    std::optional<Json> object(const char* key) const
    {
        const Json& value = any(key);
        return value.is_object() ? std::optional(value) : std::nullopt;
    }
    // An array whose elements are all objects; any other array counts as missing.
    const Json* objects(const char* key) const
    {
        const Json& value = any(key);
        if (!value.is_array())
            return nullptr;
        for (const auto& element : value) {
            if (!element.is_object())
                return nullptr;
        }
        // Points into the body, not to a copy; null means missing or refused, while an empty array
        // gives a valid pointer.
        return &value;
    }

    // Two levels of strictness: one element that is not an object empties the whole list, but an
    // object that the reader refuses is skipped alone. With one good and one refused object the
    // result has one item; with one good object and the number 5 it has none. Order is kept.
    template <typename Item>
    std::vector<Item> items(
        const char* key, const std::function<std::optional<Item>(const Json&)>& read) const
    {
        std::vector<Item> items;
        if (const Json* list = objects(key)) {
            for (const auto& element : *list) {
                if (auto item = read(element))
                    items.push_back(std::move(*item));
            }
        }
        return items;
    }

private:
    const Json& m_body;
};

std::vector<PageRect> rects(const Fields& fields)
{
    return fields.items<PageRect>("rects", PageRect::read);
}

// The caller has already required the id. Anything but "ok" and "notWidget", including a missing
// status, becomes an error, with empty text if the page sent no message. Meta, settings and the
// two flags are read only for "ok"; otherwise they keep the defaults of the struct.
BridgeMessage::Status status(const Fields& fields, std::string id)
{
    BridgeMessage::Status status;
    status.id = std::move(id);
    auto reported = fields.text("status");
    if (reported == "ok") {
        status.status = WidgetStatus::ok();
        status.meta = fields.object("meta");
        // Passed on unchecked: the schema reader gets JSON null when the page sent no settings.
        status.settings = SettingField::schema(fields.any("settings"));
        status.resizable = fields.boolean("resizable").value_or(false);
        status.themed = fields.boolean("themed").value_or(true);
    } else if (reported == "notWidget") {
        status.status = WidgetStatus::notWidget();
    } else {
        status.status = WidgetStatus::error(fields.text("message").value_or(""));
    }
    return status;
}

// Both sides must be numbers, but their range is not checked here, so zero and negative sizes
// pass, unlike in positiveSize.
std::optional<WidgetSize> size(const Fields& fields)
{
    auto object = fields.object("size");
    if (!object)
        return std::nullopt;
    Fields size(*object);
    auto width = size.number("width");
    auto height = size.number("height");
    if (!width || !height)
        return std::nullopt;
    return WidgetSize { *width, *height };
}

// A size of positive, finite numbers only.
std::optional<WidgetSize> positiveSize(const Fields& fields, const char* key)
{
    auto object = fields.object(key);
    if (!object)
        return std::nullopt;
    Fields size(*object);
    auto width = size.number("width");
    auto height = size.number("height");
    // Written as "not greater than zero" so that NaN, for which every comparison is false, is
    // refused too; infinity needs the separate check.
    if (!width || !height || !(*width > 0) || !(*height > 0) || !std::isfinite(*width)
        || !std::isfinite(*height))
        return std::nullopt;
    return WidgetSize { *width, *height };
}

// Intervals arrive in milliseconds and are kept in seconds: 1500 becomes 1.5. A source whose
// interval is not a number stays in the map without one, so the name is not lost.
std::map<std::string, std::optional<double>> sources(const Fields& fields)
{
    std::map<std::string, std::optional<double>> sources;
    if (auto object = fields.object("sources")) {
        for (const auto& [name, interval] : object->items()) {
            auto milliseconds = numberValue(interval);
            sources[name] = milliseconds ? std::optional(*milliseconds / 1000) : std::nullopt;
        }
    }
    return sources;
}

// Entries that are not text are left out one by one: from "A": "x" and "B": 3 only A remains. A
// missing object gives an empty map.
std::map<std::string, std::string> textEntries(const std::optional<Json>& object)
{
    std::map<std::string, std::string> entries;
    if (!object)
        return entries;
    for (const auto& [name, value] : object->items()) {
        if (value.is_string())
            entries[name] = value.get<std::string>();
    }
    return entries;
}

// Gives nothing for an unknown type and for a message without a field it requires; optional fields
// fall back to a default or stay empty instead.
std::optional<BridgeMessage::Case> readCase(std::string_view type, const Fields& fields)
{
    using M = BridgeMessage;
    if (type == "ready")
        return M::Ready {};
    if (type == "run") {
        auto command = fields.text("command");
        // The optional type is spelled out because the two branches of the conditional have no
        // common type otherwise.
        return command ? std::optional<M::Case>(M::Run { *command }) : std::nullopt;
    }
    if (type == "rects")
        return M::Rects { rects(fields) };
    if (type == "dockTabs")
        return M::DockTabs { rects(fields) };
    if (type == "status") {
        auto id = fields.text("id");
        return id ? std::optional<M::Case>(status(fields, *id)) : std::nullopt;
    }
    if (type == "preview")
        return M::Preview { PreviewReport::read(fields.body()) };
    if (type == "resized") {
        auto id = fields.text("id");
        if (!id)
            return std::nullopt;
        // Only the id is required; the scales and the size may each be missing on their own.
        return M::Resized { *id, fields.number("scale"), fields.number("scaleY"), size(fields) };
    }
    if (type == "moved") {
        auto id = fields.text("id");
        auto x = fields.number("x");
        auto y = fields.number("y");
        if (!id || !x || !y)
            return std::nullopt;
        // The presence of the key decides, not its value: "auto": null still marks the move as
        // automatic, only without a size, and so does a size with a zero width.
        bool automatic = fields.body().contains("auto");
        return M::Moved { *id, WidgetOffset { *x, *y }, automatic,
            automatic ? positiveSize(fields, "auto") : std::nullopt };
    }
    // A missing "active" counts as false, and any gesture other than "resize" as a move.
    if (type == "dragging")
        return M::Dragging { fields.boolean("active").value_or(false),
            fields.text("gesture") == std::optional<std::string>("resize") ? M::Gesture::Resize
                                                                           : M::Gesture::Move };
    if (type == "system.subscriptions")
        return M::SystemSubscriptions { sources(fields) };
    if (type == "glass")
        return M::Glass { fields.items<GlassItem>("items", GlassItem::read) };
    if (type == "webviews")
        return M::WebViews { fields.items<WebViewItem>("items", WebViewItem::read) };
    if (type == "contextMenu") {
        auto id = fields.text("id");
        return id ? std::optional<M::Case>(M::ContextMenu { *id }) : std::nullopt;
    }
    if (type == "system.get") {
        auto source = fields.text("source");
        return source ? std::optional<M::Case>(M::SystemGet { *source }) : std::nullopt;
    }
    if (type == "system.action") {
        auto source = fields.text("source");
        auto action = fields.text("action");
        if (!source || !action)
            return std::nullopt;
        // Arguments that are missing or not an object become an empty object, so the hub is handed
        // an object either way. Without a copy the handler performs the action with no widget
        // name.
        return M::SystemAction { *source, *action, fields.object("args").value_or(Json::object()),
            fields.text("copy") };
    }
    if (type == "stack.select") {
        auto stack = fields.text("stack");
        auto widget = fields.text("widget");
        if (!stack || !widget)
            return std::nullopt;
        return M::StackSelect { *stack, *widget };
    }
    if (type == "fetch") {
        auto url = fields.text("url");
        if (!url)
            return std::nullopt;
        // The address is taken as written; the handler parses it and checks its host. A body that
        // is not text, such as a JSON object, counts as missing.
        return M::Fetch { fields.text("owner"), *url, fields.text("method").value_or("GET"),
            textEntries(fields.object("headers")), fields.text("body") };
    }
    if (type == "openURL") {
        auto url = fields.text("url");
        return url ? std::optional<M::Case>(M::OpenURL { *url }) : std::nullopt;
    }
    if (type == "log")
        return M::Log { fields.text("message").value_or("") };
    if (type == "running") {
        auto widget = fields.text("widget");
        return widget ? std::optional<M::Case>(M::Running { *widget }) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// When this gives nothing, BridgeHandler::handle sends the page an empty reply and the owner never
// hears of the message.
std::optional<BridgeMessage> BridgeMessage::read(const Json& body)
{
    if (!body.is_object())
        return std::nullopt;
    Fields fields(body);
    auto type = fields.text("type");
    if (!type)
        return std::nullopt;
    auto kind = readCase(*type, fields);
    if (!kind)
        return std::nullopt;
    return BridgeMessage { std::move(*kind) };
}

} // namespace zembrio
