// The settings and copy tools: the schema a render reports, a copy's settings as the agent reads them,
// changing them, and adding a configured copy.
#include "MCP/MCPToolHost.h"

#include "MCP/MCPPreviews.h"
#include "MCP/WidgetApproval.h"
#include "Widgets/WidgetStore.h"

namespace zembrio {

namespace {

// Answers the agent's requests to read, change and copy a widget's settings. Rendering for a
// schema, asking for approval and updating the store report back through callbacks, so the
// continuations carry a weak handle and their own copies of the widget, ids and values, and look
// the host up again before using it. When the host is gone they return without calling done. The
// schema is kept under the widget's id while saved values belong to a copy's id, and
// describeSettings takes the schema from the store, so loadSchema has to run before it.
constexpr std::size_t settingsLimit = 12000;

std::string problemList(const std::vector<std::string>& problems)
{
    std::string text;
    for (const auto& problem : problems) {
        if (!text.empty())
            text += '\n';
        text += "- " + problem;
    }
    return text;
}

} // namespace

// Gives the store a chance to learn the widget's schema, then calls done: at once when the schema
// is known, else after a plain render. done isn't told whether that worked, so what follows must
// cope with a schema that is still missing.
void MCPToolHost::loadSchema(const Widget& widget, std::function<void()> done)
{
    if (m_services.store.schemas().contains(widget.id))
        return done();
    renderPlain(widget,
        [self = m_weakFactory.handle(), id = widget.id, done = std::move(done)](WidgetPreview preview) {
            auto* host = self.get();
            if (!host)
                return;
            // A render with errors stores nothing, so a later call tries again. done runs all the
            // same, or the agent would get no answer.
            if (preview.errors.empty())
                host->m_services.store.setSchema(preview.settings, id);
            done();
        });
}

std::string MCPToolHost::describeSettings(const Widget& widget, const std::string& copyID) const
{
    const auto& store = m_services.store;
    auto name = store.displayName(widget);
    auto schema = store.schemas().find(widget.id);
    // A schema that was never learned and one without fields read the same to the agent.
    if (schema == store.schemas().end() || schema->second.empty())
        return name
            + " has no settings. To make it customizable, add `export const settings` to its code (see "
              "read_docs).";
    auto prefs = store.prefs(copyID);
    Json fields = Json::array();
    for (const auto& field : schema->second) {
        // A setting this copy never saved reports its default as the value: with a default of 5
        // and nothing saved, both members say 5.
        auto saved = prefs.settings.find(field.key);
        Json entry {
            { "key", field.key },
            { "label", field.label },
            { "type", field.typeDescription() },
            { "value", saved != prefs.settings.end() ? saved->second.any() : field.defaultValue.any() },
            { "default", field.defaultValue.any() },
        };
        if (field.help)
            entry["help"] = *field.help;
        fields.push_back(std::move(entry));
    }
    std::string colors;
    for (const auto& [key, color] : prefs.colors)
        colors += (colors.empty() ? "" : ", ") + key + " " + color;
    if (!colors.empty())
        colors = "\nColors picked over the theme: " + colors + " (change with set_theme colors).";
    return "Settings of " + name + " (copy " + copyID + "):\n" + prettyJSON(fields, settingsLimit) + colors;
}

void MCPToolHost::setWidgetSettings(
    const Widget& widget, const std::string& copyID, const Json& values, Done done)
{
    // values is copied into the callback because the reference leads into the caller's arguments,
    // which may be gone by the time a render finishes.
    loadSchema(widget, [self = m_weakFactory.handle(), widget, copyID, values, done = std::move(done)] {
        auto* host = self.get();
        if (!host)
            return;
        WidgetStore::Settings converted;
        for (const auto& [key, value] : values.items())
            converted.insert_or_assign(key, JSONValue(value));
        host->m_services.store.applySettings(converted, copyID,
            [self, widget, copyID, done](Result<WidgetStore::Settings, SettingsUpdateError> applied) {
                auto* host = self.get();
                if (!host)
                    return;
                // The checking is left to applySettings. Its error lines go back together with the
                // current settings, so the agent can correct the call without another request.
                if (!applied)
                    return done(
                        MCPToolResult::error("Nothing was changed:\n" + problemList(applied.error().lines)
                            + "\n\n" + host->describeSettings(widget, copyID)));
                auto state = host->m_services.store.prefs(copyID).enabled
                    ? "the widget on the desktop shows it now"
                    : "it isn't on the desktop";
                done({ std::string("Updated; ") + state + " (preview_widget with id " + copyID
                    + " renders it). " + host->describeSettings(widget, copyID) });
            });
    });
}

// Goes through approval, schema, checks, the copy and its values in that order. The values are
// checked before store.duplicate, so a wrong one leaves no half-configured copy behind.
void MCPToolHost::duplicate(const Widget& widget, const std::string& copyID, const Json& settings, Done done)
{
    auto code = readCode(widget);
    auto carryOn = [self = m_weakFactory.handle(), widget, copyID, settings, done](bool approved) {
        auto* host = self.get();
        if (!host)
            return;
        if (!approved) {
            // The question picks the wording alone; the refusal is already decided. Anything but
            // Commands gets the text about the internet and files.
            auto question = WidgetApproval::question(host->readCode(widget));
            return done(MCPToolResult::error(question == WidgetApproval::Question::Commands
                    ? "This widget runs shell commands and isn't approved yet. Call add_to_desktop first."
                    : "This widget uses the internet or your files and isn't approved yet. Call "
                      "add_to_desktop "
                      "first."));
        }
        host->loadSchema(widget, [self, widget, copyID, settings, done] {
            auto* host = self.get();
            if (!host)
                return;
            auto& store = host->m_services.store;
            // Stays empty when no schema could be loaded. Each given setting is then refused,
            // {"size": 3} with "size: no such setting", while a call without settings still gets
            // its copy.
            std::vector<SettingField> schema;
            if (auto known = store.schemas().find(widget.id); known != store.schemas().end())
                schema = known->second;
            std::vector<std::string> problems;
            WidgetStore::Settings values;
            for (const auto& [key, value] : settings.items()) {
                auto field = std::find_if(
                    schema.begin(), schema.end(), [&](const SettingField& f) { return f.key == key; });
                if (field == schema.end()) {
                    problems.push_back(key + ": no such setting");
                    continue;
                }
                JSONValue converted(value);
                // Problems are collected rather than returned one by one, so a single reply names
                // all the wrong keys. A refused value still enters the map, but the check after
                // the loop returns before the map is used.
                if (auto valid = field->validate(converted); !valid)
                    problems.push_back(key + ": " + valid.error().message);
                values.insert_or_assign(key, std::move(converted));
            }
            if (!problems.empty())
                return done(MCPToolResult::error("No copy was added:\n" + problemList(problems) + "\n\n"
                    + host->describeSettings(widget, copyID)));
            store.duplicate(
                copyID, {}, [self, widget, copyID, values, done](Result<std::optional<std::string>> made) {
                    auto* host = self.get();
                    if (!host)
                        return;
                    if (!made)
                        return done(MCPToolResult::error(made.error()));
                    // Two kinds of failure: the outer result holds an error from the store, while
                    // a success without an id means that there was no such copy.
                    if (!made.value())
                        return done(MCPToolResult::error(
                            "No widget with id " + copyID + ". Use list_widgets to see ids."));
                    auto newID = *made.value();
                    auto answer = [self, widget, newID, done] {
                        auto* host = self.get();
                        if (!host)
                            return;
                        done({ "Added a copy of " + host->m_services.store.displayName(widget)
                            + " to the desktop, a little below the original. Its id is " + newID + ".\n"
                            + host->describeSettings(widget, newID) });
                    };
                    // Without values there is nothing to apply, and the new copy is described as
                    // the store made it.
                    if (values.empty())
                        return answer();
                    host->m_services.store.applySettings(values, newID,
                        [answer](const Result<WidgetStore::Settings, SettingsUpdateError>&) { answer(); });
                });
        });
    };
    // Adding a copy puts the widget on the desktop, so it asks what add_to_desktop asks.
    approveShell(widget, std::nullopt, std::move(carryOn));
}

} // namespace zembrio
