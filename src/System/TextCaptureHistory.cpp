// The text-capture history: pruning by age and count, and its strict compact document.
#include "System/TextCaptureHistory.h"

#include "Support/DocumentFile.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <algorithm>
#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zembrio {

// Counts words in a captured text, edits the history list in memory and converts it to and from
// JSON. The list operations change only the vector, so a change reaches the disk when save is
// called. Pruning relies on the newest-first order that add keeps by inserting at the front,
// because the count limit goes by position and not by date. Loading turns every failure into an
// empty history, so its caller cannot tell a refused document from a missing one.
std::size_t TextCaptureEntry::words() const
{
    std::size_t count = 0;
    bool inWord = false;
    std::int32_t offset = 0;
    auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        UChar32 character;
        // Advances offset past one whole code point, and sets character negative for ill-formed
        // UTF-8, which then counts as part of a word.
        U8_NEXT(text.data(), offset, length, character);
        bool space = character >= 0 && (u_isUWhiteSpace(character) || character == 0x85);
        // Counts a word at its first character, so a run of spaces adds nothing: "a  b" gives 2
        // and blank text gives 0.
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

void TextCaptureHistory::prune(double now)
{
    // An entry exactly maximumAge old stays, since the comparison is strict.
    std::erase_if(entries,
        [now](const TextCaptureEntry& entry) { return !entry.pinned && entry.date < now - maximumAge; });
    while (entries.size() > maximumCount) {
        // Searches from the back for the oldest unpinned entry. With 302 entries and the last one
        // pinned, index 300 goes first, then 299.
        auto oldestUnpinned
            = std::find_if(entries.rbegin(), entries.rend(), [](const auto& entry) { return !entry.pinned; });
        // With only pinned entries left, the list stays above maximumCount.
        if (oldestUnpinned == entries.rend())
            break;
        // A reverse iterator's base() points one element later, so next() comes first to erase the
        // entry found.
        entries.erase(std::next(oldestUnpinned).base());
    }
}

void TextCaptureHistory::remove(std::string_view id)
{
    std::erase_if(entries, [id](const TextCaptureEntry& entry) { return entry.id == id; });
}

void TextCaptureHistory::togglePin(std::string_view id)
{
    // Flips the first match only, while remove drops every entry with the id; an unknown id
    // changes nothing in either.
    auto entry
        = std::find_if(entries.begin(), entries.end(), [id](const auto& entry) { return entry.id == id; });
    if (entry != entries.end())
        entry->pinned = !entry->pinned;
}

void TextCaptureHistory::clearUnpinned()
{
    std::erase_if(entries, [](const TextCaptureEntry& entry) { return !entry.pinned; });
}

Json TextCaptureHistory::toJson() const
{
    Json list = Json::array();
    for (const auto& entry : entries) {
        Json object { { "id", entry.id }, { "text", entry.text }, { "date", entry.date } };
        // The key is left out rather than written as null, because fromJson refuses the whole
        // document when "app" is not a string.
        if (entry.app)
            object["app"] = *entry.app;
        object["pinned"] = entry.pinned;
        list.push_back(std::move(object));
    }
    return Json { { "entries", std::move(list) } };
}

std::optional<TextCaptureHistory> TextCaptureHistory::fromJson(const Json& document)
{
    if (!document.is_object())
        return std::nullopt;
    auto list = document.find("entries");
    if (list == document.end() || !list->is_array())
        return std::nullopt;
    TextCaptureHistory history;
    for (const auto& object : *list) {
        if (!object.is_object())
            return std::nullopt;
        auto id = object.find("id");
        auto text = object.find("text");
        auto date = object.find("date");
        auto pinned = object.find("pinned");
        auto app = object.find("app");
        if (id == object.end() || !id->is_string() || text == object.end() || !text->is_string()
            || date == object.end() || !date->is_number() || pinned == object.end() || !pinned->is_boolean())
            return std::nullopt;
        if (app != object.end() && !app->is_string())
            return std::nullopt;
        TextCaptureEntry entry { id->get<std::string>(), text->get<std::string>(), date->get<double>(),
            std::nullopt, pinned->get<bool>() };
        if (app != object.end())
            entry.app = app->get<std::string>();
        history.entries.push_back(std::move(entry));
    }
    return history;
}

TextCaptureHistory TextCaptureHistory::load(const std::filesystem::path& file)
{
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    if (error || size > maximumDocumentSize)
        return {};
    removeStaleTemporaries(file);
    DocumentRead read = readDocument(file);
    if (!read.loaded())
        return {};
    return fromJson(read.value).value_or(TextCaptureHistory {});
}

void TextCaptureHistory::save(const std::filesystem::path& file) const
{
    // The writer makes the folder and leaves the file at 0600.
    (void)writeDocument(file, toJson(), { DocumentStyle::Compact });
}

} // namespace zembrio
