// The preview tool: an offscreen render of a widget copy and the plain-text report on it, with the notes on
// its network use and the lint of its code.
#include "MCP/MCPToolHost.h"

#include "MCP/MCPPreviews.h"
#include "MCP/WidgetLint.h"
#include "Support/Text.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>

namespace zembrio {

namespace {

constexpr const char* missingValue = "\u2013";

// A missing name equals neither text, so it gives the app's appearance, as does an unknown name.
PreviewAppearance appearanceNamed(const std::optional<std::string>& name)
{
    if (name == "light")
        return PreviewAppearance::Light;
    if (name == "dark")
        return PreviewAppearance::Dark;
    return PreviewAppearance::App;
}

// The host of "https://" and the text, lower-cased, when that is a URL with a host; none otherwise.
std::optional<std::string> urlHost(const std::string& host)
{
    // Only characters are checked, so "localhost:80" or an unfilled "${host}" gives none, and
    // networkNotes then lists it as undeclared whatever the patterns say.
    auto lowered = asciiLower(host);
    if (lowered.empty())
        return std::nullopt;
    for (char c : lowered) {
        bool fits = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!fits)
            return std::nullopt;
    }
    return lowered;
}

} // namespace

bool MCPToolHost::hostAllowed(const std::string& pattern, const std::string& host)
{
    if (pattern == "*")
        return true;
    // The dot is part of the comparison: "*.example.com" fits "example.com" and "a.example.com"
    // but not "myexample.com". The host is compared as given; networkNotes passes it lower-cased.
    if (pattern.starts_with("*.")) {
        auto rest = pattern.substr(2);
        return host == rest || host.ends_with("." + rest);
    }
    return host == pattern;
}

std::vector<std::string> MCPToolHost::networkNotes(const WidgetPreview& preview)
{
    std::vector<std::string> lines;
    const auto& hosts = preview.attemptedHosts;
    if (!hosts.empty()) {
        lines.push_back("useFetch hosts (previews don't load them; `export const preview = { fetch: {…} }` "
                        "supplies sample data): "
            + joined(hosts, ", "));
        // Without meta nothing is declared, so every attempted host ends up in the undeclared
        // list.
        std::vector<std::string> allowed = preview.meta ? preview.meta->network : std::vector<std::string> {};
        std::vector<std::string> undeclared;
        for (const auto& host : hosts) {
            auto formed = urlHost(host);
            bool declared = formed && std::any_of(allowed.begin(), allowed.end(), [&](const std::string& p) {
                return hostAllowed(p, *formed);
            });
            // The host is listed as the widget used it, not in its lower-cased form.
            if (!declared)
                undeclared.push_back(host);
        }
        // The separator carries the inner quotes, so "a.com" and "b.org" come out as network:
        // ["a.com", "b.org"], ready to paste.
        if (!undeclared.empty())
            lines.push_back("Not in meta.network, so they'd be refused on the desktop: "
                + joined(undeclared, ", ") + ". Add them: export const meta = { …, network: [\""
                + joined(undeclared, "\", \"") + "\"] }.");
    }
    // The blank after the word asks for a command with arguments. The search is for a plain piece
    // of text, so "/usr/bin/curl -s" counts too, and the tip appears once however many commands
    // match.
    bool curl = std::any_of(preview.attemptedCommands.begin(), preview.attemptedCommands.end(),
        [](const std::string& command) { return command.find("curl ") != std::string::npos; });
    if (curl)
        lines.push_back(
            "Tip: use useFetch(url, { as: \"json\" }) with meta.network instead of curl; it needs no "
            "shell approval.");
    return lines;
}

// Builds the report line by line in a fixed order, from the intro to the screenshot note. Only the
// preview's errors make the result an error; missing meta, undeclared hosts, lint notes or a
// missing screenshot are just told.
MCPToolResult MCPToolHost::previewReport(
    const std::string& intro, const WidgetPreview& preview, const std::optional<std::string>& code)
{
    std::vector<std::string> lines { intro };
    if (const auto& meta = preview.meta)
        lines.push_back("meta: name=" + meta->name.value_or(missingValue)
            + ", size=" + meta->size.value_or(missingValue)
            + ", sdk=" + (meta->sdk ? std::to_string(*meta->sdk) : std::string(missingValue)));
    else
        lines.push_back("No `export const meta` found; add one with name, description, size and sdk: 1.");
    if (!preview.settings.empty()) {
        std::vector<std::string> fields;
        for (const auto& field : preview.settings)
            fields.push_back(field.key + " (" + field.typeDescription() + ")");
        lines.push_back("Settings: " + joined(fields, ", "));
    } else {
        lines.push_back(
            "Settings: none. Put what users will want to change (symbols, places, counts, colors, "
            "labels) in `export const settings` and read them with useSettings(), so people can "
            "edit them without code.");
    }
    // A blank line separates the errors, so that one spanning several lines can still be told from
    // the next.
    if (!preview.errors.empty())
        lines.push_back("Errors:\n" + joined(preview.errors, "\n\n"));
    else
        lines.push_back("No errors.");
    if (!preview.attemptedCommands.empty()) {
        std::vector<std::string> commands;
        for (const auto& command : preview.attemptedCommands)
            commands.push_back("  " + command);
        lines.push_back("Shell commands it tried to run (blocked in previews; the user must approve them in "
                        "add_to_desktop):\n"
            + joined(commands, "\n"));
    }
    for (auto& line : networkNotes(preview))
        lines.push_back(std::move(line));
    // There is no code when the entry file was not found, and then the lint is left out without a
    // word.
    if (code) {
        for (auto& line : WidgetLint::notes(*code))
            lines.push_back(std::move(line));
    }
    MCPToolResult result;
    if (preview.image) {
        lines.push_back("Screenshot attached (glass is approximated in previews).");
        result.imagePNG = std::vector<std::uint8_t>(preview.image->png.begin(), preview.image->png.end());
    } else {
        lines.push_back("No screenshot: nothing visible was rendered.");
    }
    result.text = joined(lines, "\n");
    result.isError = !preview.errors.empty();
    return result;
}

void MCPToolHost::preview(const Widget& widget, const std::optional<std::string>& appearance,
    const std::string& intro, const std::optional<std::string>& copyID, Done done)
{
    // Without a renderer, done is called before this returns; otherwise it is called from the
    // render's callback, so callers must cope with both.
    if (!m_services.previews)
        return done(MCPToolResult::error(intro + "\nZembrio can't render widgets offscreen here."));
    auto& store = m_services.store;
    // The copy decides only whose settings and theme are rendered. What the render learns is
    // stored under the widget's own id further down. Secret settings are left out of what the
    // preview gets.
    auto copy = copyID.value_or(widget.id);
    m_services.previews->render(store.root(widget), store.folder(), widget.relativePath,
        store.resolvedSettings(copy, WidgetStore::IncludeSecrets::No), store.theme(copy),
        appearanceNamed(appearance),
        [self = m_weakFactory.handle(), widget, intro, done = std::move(done)](WidgetPreview preview) {
            // The render may finish after the host is gone, so the callback holds a weak handle
            // instead of the host. In that case nothing is stored and done is not called.
            auto* host = self.get();
            if (!host)
                return;
            auto& store = host->m_services.store;
            if (preview.meta)
                store.setMeta(*preview.meta, widget.id);
            // Meta is stored even from a run with errors, but the schema only from one without: a
            // failed run may have stopped before its settings were known, and storing those would
            // replace a good schema with an incomplete one.
            if (preview.errors.empty())
                store.setSchema(preview.settings, widget.id);
            std::optional<std::string> code;
            if (std::filesystem::exists(store.root(widget) / widget.relativePath))
                code = host->readCode(widget);
            done(previewReport(intro, preview, code));
        });
}

// Renders with no settings, the system's default theme and the app's appearance, and stores
// nothing from the result, unlike preview. A missing renderer is reported as an error inside an
// otherwise empty preview, so callers have one kind of answer to handle.
void MCPToolHost::renderPlain(const Widget& widget, std::function<void(WidgetPreview)> done)
{
    auto& store = m_services.store;
    if (!m_services.previews) {
        WidgetPreview none;
        none.errors.push_back("Zembrio can't render widgets offscreen here.");
        return done(std::move(none));
    }
    m_services.previews->render(store.root(widget), store.folder(), widget.relativePath, {},
        WidgetTheme::systemDefault(), PreviewAppearance::App, std::move(done));
}

} // namespace zembrio
