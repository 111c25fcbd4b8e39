// The one dispatcher of the agent tools, with its lenient reading of arguments, and the tools it answers
// itself: the guide, the data sources, the widget list and a widget's code, taking a copy off the desktop,
// themes and colours, and deleting a widget an agent made; the other tools' bodies are in their own files.
#include "MCP/MCPToolHost.h"

#include "MCP/MCPTools.h"
#include "Support/PlatformTexts.h"
#include "Support/Text.h"
#include "System/SystemHub.h"
#include "Widgets/WidgetColors.h"
#include "Widgets/WidgetStore.h"
#include "Widgets/WidgetTheme.h"

#include <array>
#include <fstream>
#include <iterator>
#include <utility>

namespace zembrio {

namespace {

// The data sources a widget can read, as list_sources tells them; fixed text, not read from the registry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> sourceSummaries { {
    { "system",
        "hostname, user, macOS version, model, chip, uptime, appearance (dark/light), accent color, idle "
        "time" },
    { "cpu", "total and per-core usage %, load average, core counts" },
    { "memory", "used, free, app, wired, compressed, swap, pressure" },
    { "disk", "volumes (total, available, used %), read/write speed" },
    { "battery", "percent, charging, time remaining/to full, health, cycles, temperature, low power mode" },
    { "network", "online, type, download/upload speed, Wi-Fi signal, interfaces and addresses" },
    { "audio",
        "output/input device, volume, muted; every device; apps playing sound with per-app volume; actions "
        "setVolume, setMuted, setDevice, setAppVolume, setAppMuted" },
    { "displays", "connected displays with size, scale and refresh rate" },
    { "apps", "frontmost app with icon, running apps; action activate" },
    { "processes", "top 10 processes by CPU and by memory" },
    { "nowPlaying", "Music/Spotify track, artist, progress, artwork; actions playPause, next, previous" },
    { "calendar", "events today through 7 days, with meeting links (needs permission)" },
    { "reminders", "open reminders with due dates (needs permission); action complete" },
    { "photos",
        "Photos library: onThisDay (this date in past years), albums; action photos({album, limit, shuffle}) "
        "(needs permission)" },
} };

// A widget file read for read_widget and the tools: longer ones are cut there.
constexpr std::size_t maximumWidgetFile = 16 * 1024 * 1024;

// A text argument: a JSON string, trimmed of white space and line breaks at both ends; an empty one, a
// missing member and a member of another type count as absent.
std::optional<std::string> textArgument(const Json& arguments, const char* key)
{
    auto member = arguments.find(key);
    // find gives end for JSON that isn't an object too, so arguments of another kind simply have
    // no members.
    if (member == arguments.end() || !member->is_string())
        return std::nullopt;
    auto trimmed = trimWhitespace(member->get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

// An object argument; any other type counts as absent.
const Json* objectArgument(const Json& arguments, const char* key)
{
    auto member = arguments.find(key);
    if (member == arguments.end() || !member->is_object())
        return nullptr;
    // Points into the caller's arguments and is valid no longer than they are; a callback that
    // runs later needs a copy of the JSON.
    return &*member;
}

// Decides what delete_widget and update_widget may touch. The slash is part of the test: "AI
// Widgets/Clock" passes, "AI Widgets Old/Clock" doesn't.
bool isAIWidget(const Widget& widget)
{
    return widget.source == Widget::Source::User && widget.relativePath.starts_with("AI Widgets/");
}

std::string notFoundText(const std::string& id)
{
    return "No widget with id " + id + ". Use list_widgets to see ids.";
}

std::string themeList()
{
    std::string list;
    for (auto theme : WidgetTheme::allCases) {
        if (!list.empty())
            list += ", ";
        list += WidgetTheme(theme).rawValue();
    }
    return list;
}

} // namespace

MCPToolResult MCPToolHost::listSources()
{
    std::string text;
    for (const auto& [source, summary] : sourceSummaries) {
        if (!text.empty())
            text += '\n';
        // The source name is left as it is, since the agent has to pass it back to sample_source
        // or useSystem.
        text += "- " + std::string(source) + ": " + std::string(platformText(summary));
    }
    text += "\n\nUse with: const cpu = useSystem(\"cpu\"). Call sample_source for exact fields.";
    return { text };
}

// Goes to the disk on each call, so an edit made meanwhile is seen. A file that can't be opened
// gives an empty string, the same as an empty file.
std::string MCPToolHost::readCode(const Widget& widget) const
{
    return readWidgetFile(m_services.store.root(widget) / widget.relativePath);
}

std::string MCPToolHost::readWidgetFile(const std::filesystem::path& path)
{
    std::string code;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return code;
    // The buffer takes the size the file has, never the cap; a file that grows meanwhile is read in pieces
    // up to the cap, and one that shrank ends early.
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    // The smaller value is taken in uintmax_t, before the cast, so a huge size can't be cut down
    // to a wrong one. An unknown size costs just the reservation; the loop doesn't depend on it.
    code.reserve(error ? 0 : static_cast<std::size_t>(std::min<std::uintmax_t>(size, maximumWidgetFile)));
    char piece[64 * 1024];
    while (code.size() < maximumWidgetFile && file) {
        // Asks for no more than is left under the cap: with 10 KiB to go it wants 10 KiB, not 64.
        auto wanted = std::min(sizeof piece, maximumWidgetFile - code.size());
        file.read(piece, static_cast<std::streamsize>(wanted));
        // A short read puts the stream in a failed state but gcount still has its bytes, so they
        // are appended before the loop tests the stream. A 70 KiB file comes as 64 KiB and then 6
        // KiB, and the loop ends.
        code.append(piece, static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    }
    // Done once on the joined text, because a piece can end in the middle of a multi-byte
    // character.
    return validUTF8(code);
}

MCPToolResult MCPToolHost::readWidget(const std::optional<std::string>& id) const
{
    auto found = widget(id);
    if (!found)
        return MCPToolResult::notFound(id);
    // The path is put in front as a comment line that isn't in the file.
    return { "// " + found->relativePath + "\n" + readCode(*found) };
}

// Runs one tool and answers through done, either before returning or later from a callback. A
// branch that matches returns once it has answered or passed done on; falling through to the next
// ones would use a done that was moved away. Connection threads post their calls to the main
// thread, so the store is used here without a lock.
void MCPToolHost::call(
    const std::string& name, const Json& arguments, std::function<void(MCPToolResult)> done)
{
    auto& store = m_services.store;
    auto id = textArgument(arguments, "id");
    // Keeps the id the agent gave, which may be a copy's, and falls back to the widget's own when
    // none was given. The lambda refers to the local id, so later callbacks must take its result,
    // not the lambda.
    auto copyID = [&](const Widget& found) { return id.value_or(found.id); };

    if (name == "read_docs")
        return done({ docs(m_services.resources) });
    if (name == "list_sources")
        return done(listSources());
    if (name == "sample_source") {
        auto source = textArgument(arguments, "source");
        if (!source)
            return done(MCPToolResult::missing("source"));
        // An agent shows no widget copy: it reads what a page without copies may.
        m_services.hub.get(*source, {}, [done = std::move(done)](Result<Json> payload) {
            if (!payload)
                return done(MCPToolResult::error(payload.error()));
            done({ prettyJSON(payload.value(), 20000) });
        });
        return;
    }
    if (name == "list_widgets")
        return done({ listWidgets() });
    if (name == "read_widget")
        return done(readWidget(id));
    if (name == "remove_from_desktop") {
        auto found = widget(id);
        if (!found)
            return done(MCPToolResult::notFound(id));
        // Takes the copy's id rather than found->id, so the copy the agent named is the one that
        // goes.
        store.removeFromDesktop(copyID(*found));
        return done({ "Removed " + store.displayName(*found) + " from the desktop." });
    }
    if (name == "delete_widget") {
        auto found = widget(id);
        // An unknown id and a widget outside the AI folder get the same refusal, before the store
        // is asked to delete anything.
        if (!found || !isAIWidget(*found))
            return done(MCPToolResult::error("Only widgets made with create_widget can be deleted."));
        if (auto deleted = store.deleteWidget(*found); !deleted)
            return done(MCPToolResult::error(deleted.error()));
        return done({ "Moved " + found->relativePath + " to the Trash." });
    }
    // Has three forms: colors for an id, with a theme alongside if wanted; a theme for one id; and
    // a theme for the whole desktop when there is no id. An empty colors object takes the first
    // form as well and reports the colors in force.
    if (name == "set_theme") {
        auto theme = textArgument(arguments, "theme");
        if (const Json* colors = objectArgument(arguments, "colors")) {
            if (!id)
                return done(MCPToolResult::error("`colors` needs the id of a widget or copy."));
            auto found = widget(id);
            if (!found)
                return done(MCPToolResult::error(notFoundText(*id)));
            std::vector<std::string> problems;
            // Each color stands alone: a good accent is stored even if the text color beside it is
            // refused and listed under "Not applied".
            for (const auto& [key, value] : colors->items()) {
                if (std::find(WidgetColors::keys.begin(), WidgetColors::keys.end(), key)
                    == WidgetColors::keys.end()) {
                    problems.push_back("Unknown color \"" + key + "\"; use accent, text, background.");
                    continue;
                }
                // null and the word "theme", in whatever letter case, clear the color. is_string
                // comes before each get, which would throw on a number.
                if (value.is_null() || (value.is_string() && asciiLower(value.get<std::string>()) == "theme"))
                    store.setColor(key, std::nullopt, *id);
                else if (value.is_string() && WidgetColors::isHex(value.get<std::string>()))
                    store.setColor(key, value.get<std::string>(), *id);
                else
                    problems.push_back(
                        key + " must be a hex color like #ff375f (or null to follow the theme).");
            }
            std::string summary;
            // Read back from the store after the changes, so it lists all colors picked for this
            // id, including those from earlier calls.
            for (const auto& [key, color] : store.prefs(*id).colors)
                summary += (summary.empty() ? "" : ", ") + key + " " + color;
            std::string text = store.displayName(*found) + ": "
                + (summary.empty() ? std::string("all colors follow the theme") : summary) + ".";
            if (!problems.empty()) {
                text += "\nNot applied:";
                for (const auto& problem : problems)
                    text += " " + problem;
            }
            if (theme) {
                if (*theme == "default")
                    store.setTheme(std::nullopt, *id);
                else if (auto chosen = WidgetTheme::fromRaw(*theme))
                    store.setTheme(*chosen, *id);
                text += " Theme: " + std::string(store.theme(*id).name()) + ".";
            }
            // The last value is true as soon as one color was refused, even when others were
            // stored.
            return done({ text, std::nullopt, !problems.empty() });
        }
        if (!theme)
            return done(MCPToolResult::error("Give a theme, or colors with an id."));
        auto chosen = WidgetTheme::fromRaw(*theme);
        // Past this check an empty chosen can mean just "default". The desktop refuses that below,
        // while a copy passes it on to the store.
        if (!chosen && *theme != "default")
            return done(MCPToolResult::error("Unknown theme " + *theme + ". Themes: " + themeList()));
        if (!id) {
            if (!chosen)
                return done(MCPToolResult::error("The desktop needs a specific theme."));
            store.setTheme(*chosen);
            std::string text = "The desktop theme is now " + std::string(chosen->name()) + ".";
            // The theme is already stored at this point; the note merely tells the agent that the
            // screen will show something else.
            if (*chosen == WidgetTheme::LiquidGlass && !WidgetTheme::hasLiquidGlass)
                text += platformText(" (This Mac shows a blur instead: Liquid Glass needs macOS 26.)");
            return done({ text });
        }
        auto found = widget(id);
        if (!found)
            return done(MCPToolResult::error(notFoundText(*id)));
        store.setTheme(chosen, *id);
        // The name comes from the store because chosen is empty after "default", and the agent
        // should hear which theme applies now.
        return done(
            { store.displayName(*found) + " now uses " + std::string(store.theme(*id).name()) + "." });
    }
    if (name == "create_widget") {
        auto widgetName = textArgument(arguments, "name");
        if (!widgetName)
            return done(MCPToolResult::missing("name"));
        // The code arrives trimmed at both ends, and code of white space alone counts as missing.
        auto code = textArgument(arguments, "code");
        if (!code)
            return done(MCPToolResult::missing("code"));
        return createWidget(*widgetName, *code, std::move(done));
    }
    if (name == "update_widget") {
        auto code = textArgument(arguments, "code");
        if (!code)
            return done(MCPToolResult::missing("code"));
        auto found = widget(id);
        if (!found || !isAIWidget(*found))
            return done(MCPToolResult::error(
                "Only widgets made with create_widget can be updated. Use list_widgets to find them."));
        return updateWidget(*found, *code, std::move(done));
    }
    if (name == "preview_widget") {
        auto found = widget(id);
        if (!found)
            return done(MCPToolResult::notFound(id));
        return preview(*found, textArgument(arguments, "appearance"),
            "Preview of " + store.displayName(*found) + ".", copyID(*found), std::move(done));
    }
    if (name == "add_to_desktop") {
        auto found = widget(id);
        if (!found)
            return done(MCPToolResult::notFound(id));
        return addToDesktop(*found, copyID(*found), std::move(done));
    }
    if (name == "get_widget_settings") {
        auto found = widget(id);
        if (!found)
            return done(MCPToolResult::notFound(id));
        // found and id are locals of this call, so the callback takes the widget and the copy's id
        // by value; a render may finish after the call has returned.
        return loadSchema(*found,
            [self = m_weakFactory.handle(), found = *found, copy = copyID(*found), done = std::move(done)] {
                // Without a host there is no answer to give: its destructor gives up the calls
                // that still wait.
                if (auto* host = self.get())
                    done({ host->describeSettings(found, copy) });
            });
    }
    if (name == "set_widget_settings") {
        auto found = widget(id);
        if (!found)
            return done(MCPToolResult::notFound(id));
        // Must be present, though it may be an empty object. Passing on what the pointer leads to
        // is enough, as setWidgetSettings copies the JSON before it returns.
        const Json* values = objectArgument(arguments, "values");
        if (!values)
            return done(MCPToolResult::missing("values"));
        return setWidgetSettings(*found, copyID(*found), *values, std::move(done));
    }
    if (name == "duplicate_widget") {
        auto found = widget(id);
        if (!found)
            return done(MCPToolResult::notFound(id));
        const Json* settings = objectArgument(arguments, "settings");
        // Settings may be left out here, which adds a copy without changes. The temporary object
        // lives until duplicate returns, and by then the callback has its own copy.
        return duplicate(*found, copyID(*found), settings ? *settings : Json::object(), std::move(done));
    }
    // A request without a name string arrives here with an empty name, so it gets a reply too
    // instead of leaving the peer waiting.
    done(MCPToolResult::error("Unknown tool " + name));
}

} // namespace zembrio
