// The tool host's reading operations: the widget list, the widget an id names, JSON text for answers, and
// the widget guide.
#include "MCP/MCPToolHost.h"

#include "Support/Text.h"
#include "Widgets/WidgetStore.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace zembrio {

namespace {

// Turns the widget store's contents and the guide on disk into text an agent can read. listWidgets
// gathers one JSON object per listed widget and hands the array to prettyJSON, which lays it out
// through writePretty and writeString and then holds the text to a limit. widget settles which
// widget an id belongs to, copies included, and docs reads the guide without touching the store.
constexpr const char* truncationMark = "\n… (truncated)";
// The guide is ours, but a build with a broken resource folder must not read without end.
constexpr std::size_t maximumGuide = 16 * 1024 * 1024;

// Unescaped stretches are appended in one piece, `plain` marking where the pending stretch starts.
// For a/b the slash at index 1 flushes "a", sets `plain` to 2 and writes \/, and the last append
// adds "b". Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay whole and broken
// ones are left for prettyJSON to notice.
void writeString(std::string& out, const std::string& text)
{
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte of a UTF-8 sequence would be negative without this cast,
        // fall below 0x20 and be escaped as a control character.
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/')
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        }
    }
    out.append(text, plain, std::string::npos);
    out += '"';
}

// The pretty form of the platform's JSON writer: two-space indents, " : " after each key, keys sorted (the
// JSON type keeps them so).
void writePretty(std::string& out, const Json& value, int depth)
{
    // `depth` is the level of the value's own brackets: members are indented one level deeper, the
    // closing bracket at `depth` itself.
    auto indent = [&](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ",\n";
            first = false;
            indent(depth + 1);
            writeString(out, key);
            out += " : ";
            writePretty(out, member, depth + 1);
        }
        out += '\n';
        indent(depth);
        out += '}';
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ",\n";
            first = false;
            indent(depth + 1);
            writePretty(out, element, depth + 1);
        }
        out += '\n';
        indent(depth);
        out += ']';
    } else if (value.is_string()) {
        writeString(out, value.get_ref<const std::string&>());
    } else if (value.is_boolean()) {
        out += value.get<bool>() ? "true" : "false";
    } else if (value.is_null()) {
        out += "null";
    } else {
        // Numbers end up here and take the same form as in compact answers.
        out += compactJson(value);
    }
}

} // namespace

// The limit counts characters as a reader sees them, not bytes, and the truncation mark comes on
// top of it. A text that was cut is no longer parseable JSON.
std::string MCPToolHost::prettyJSON(const Json& value, std::size_t limit)
{
    std::string text;
    // Checked before writing, because writePretty calls itself once per level and a very deep
    // value could exhaust the stack.
    if (nestsTooDeep(value))
        return jsonExcerpt(value);
    writePretty(text, value, 0);
    // Texts that are not UTF-8 have no JSON form: the value is described instead, whole.
    if (validUTF8(text) != text)
        return compactJson(value);
    // A text of no more bytes than the limit has no more characters either, and needs no counting.
    if (text.size() <= limit)
        return text;
    // Equal sizes mean nothing was cut: 30000 bytes that make up only 15000 characters pass a
    // limit of 20000 whole and without the mark.
    auto kept = firstGraphemes(text, limit);
    if (kept.size() == text.size())
        return text;
    return kept + truncationMark;
}

std::string MCPToolHost::docs(const std::filesystem::path& resources)
{
    std::ifstream file(resources / "llms.txt", std::ios::binary);
    std::string text;
    if (file) {
        // The buffer's size is the cap on the read. It is shrunk afterwards to the bytes that
        // arrived, and anything past the cap is dropped.
        text.resize(maximumGuide);
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    }
    // A guide shorter than the buffer sets the end and failure flags together, so failure alone
    // proves nothing. Failure without the end flag means the file did not open or the read broke
    // off.
    if (!file && !file.eof())
        return "Documentation is missing from this build.";
    return validUTF8(text);
}

// Gives the widget for its own id or for the id of one of its copies. For a copy the result is
// still the widget, so a caller that needs the copy must keep the id it passed.
std::optional<Widget> MCPToolHost::widget(const std::optional<std::string>& id) const
{
    if (!id)
        return std::nullopt;
    auto found = m_services.store.widget(*id);
    if (!found)
        return std::nullopt;
    // The store's answer is not taken as an exact match: an id that is neither the widget's own
    // nor a copy's gives none.
    if (found->id == *id)
        return found;
    for (const auto& copy : m_services.store.copies(*found)) {
        if (copy.id == *id)
            return found;
    }
    return std::nullopt;
}

std::string MCPToolHost::listWidgets() const
{
    const auto& store = m_services.store;
    Json list = Json::array();
    for (const auto& widget : store.widgets()) {
        if (widget.kind == Widget::Kind::Legacy)
            continue;
        // Looked up once and used twice: here to leave out files that are not widgets, further
        // down to report an error. A widget without a status is listed without one.
        auto status = store.statuses().find(widget.id);
        if (status != store.statuses().end() && status->second.kind == WidgetStatus::Kind::NotWidget)
            continue;
        auto prefs = store.prefs(widget.id);
        // The community source is decided before the path is looked at. The slash in the prefix
        // keeps a folder such as "AI Widgets 2" under "user".
        Json entry { { "id", widget.id }, { "name", store.displayName(widget) },
            { "from",
                widget.source == Widget::Source::Community           ? "community"
                    : widget.relativePath.starts_with("AI Widgets/") ? "ai"
                                                                     : "user" },
            { "onDesktop", prefs.enabled } };
        if (auto schema = store.schemas().find(widget.id);
            schema != store.schemas().end() && !schema->second.empty()) {
            Json keys = Json::array();
            for (const auto& field : schema->second)
                keys.push_back(field.key);
            entry["settings"] = std::move(keys);
        }
        if (prefs.theme)
            entry["theme"] = *prefs.theme;
        auto copies = store.copies(widget);
        // The first entry is passed over, so three entries describe two copies and a single entry
        // leaves "copies" out.
        if (copies.size() >= 2) {
            Json described = Json::array();
            for (std::size_t i = 1; i < copies.size(); ++i) {
                described.push_back({ { "id", copies[i].id },
                    { "label", store.copySummary(copies[i]).value_or(copies[i].id) },
                    { "onDesktop", store.prefs(copies[i].id).enabled } });
            }
            entry["copies"] = std::move(described);
        }
        if (status != store.statuses().end() && status->second.kind == WidgetStatus::Kind::Error)
            entry["error"] = status->second.message;
        list.push_back(std::move(entry));
    }
    return prettyJSON(list, 20000);
}

} // namespace zembrio
