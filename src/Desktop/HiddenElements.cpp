// The hidden-element rules per site, their document "hidden-elements.json", and the style sheets built from
// them.
#include "Desktop/HiddenElements.h"

#include "Support/DocumentFile.h"
#include "Support/GLibPtr.h"
#include "Support/Log.h"
#include "Support/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <glib.h>
#include <memory>
#include <system_error>

namespace zembrio {

namespace {

// Seconds from the Unix epoch to 1 January 2001 00:00:00 UTC, the epoch of the document's "added".
constexpr double referenceDateOffset = 978307200;

// The UUID's upper-case text, or nothing when the text is not a UUID (groups of 8, 4, 4, 4 and 12
// hexadecimal digits joined by "-", in either case).
std::optional<std::string> uuidText(const std::string& text)
{
    // The length is checked first, so the loop can rely on the four dash positions being there: 32
    // digits and 4 dashes make 36.
    if (text.size() != 36)
        return std::nullopt;
    std::string upper = text;
    for (std::size_t i = 0; i < upper.size(); ++i) {
        // The character functions need a value in the range of unsigned char; a plain char above
        // 127 may be negative, which is undefined behaviour there.
        auto c = static_cast<unsigned char>(upper[i]);
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !std::isxdigit(c))
            return std::nullopt;
        upper[i] = static_cast<char>(std::toupper(c));
    }
    return upper;
}

// The rule, or why it cannot be read.
Result<HiddenElement> decodeRule(const Json& value)
{
    if (!value.is_object())
        return failure("not an object");
    // Null stands for both a missing member and one of another type. The pointer leads into the
    // JSON value, so nothing is copied and it holds only as long as that value does.
    auto text = [&](const char* name) -> const std::string* {
        auto found = value.find(name);
        return found != value.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
    };
    HiddenElement rule;
    const std::string* id = text("id");
    if (!id)
        return failure("no text \"id\"");
    // Ids are later compared as exact text, so an id in lower case is stored in upper case, the
    // form this function returns.
    auto uuid = uuidText(*id);
    if (!uuid)
        return failure("\"id\" is not a UUID");
    rule.id = std::move(*uuid);
    for (auto [name, field] :
        { std::pair { "selector", &rule.selector }, std::pair { "label", &rule.label } }) {
        const std::string* member = text(name);
        if (!member)
            return failure(std::string("no text \"") + name + "\"");
        *field = *member;
    }
    // There is no default for a missing state: the rule is refused rather than silently switched
    // on or off.
    auto enabled = value.find("enabled");
    if (enabled == value.end() || !enabled->is_boolean())
        return failure("no Boolean \"enabled\"");
    rule.enabled = enabled->get<bool>();
    auto added = value.find("added");
    auto seconds = added != value.end() ? numberValue(*added) : std::nullopt;
    if (!seconds)
        return failure("no number \"added\"");
    rule.added = *seconds;
    // A missing member and a null both mean a shared rule. Any other type fails, since reading it
    // as "none" would widen a rule made for one copy to every widget.
    if (auto widget = value.find("widget"); widget != value.end() && !widget->is_null()) {
        if (!widget->is_string())
            return failure("\"widget\" is not a text");
        rule.widget = widget->get<std::string>();
    }
    return rule;
}

// A shared rule is written without "widget", which decodeRule reads back as no limit.
Json encodeRule(const HiddenElement& rule)
{
    Json value = {
        { "id", rule.id },
        { "selector", rule.selector },
        { "label", rule.label },
        { "enabled", rule.enabled },
        { "added", rule.added },
    };
    if (rule.widget)
        value["widget"] = *rule.widget;
    return value;
}

bool appliesTo(const HiddenElement& rule, const std::string& widget)
{
    return !rule.widget || *rule.widget == widget;
}

// The link itself is looked at, not its target, so a dangling link counts as something. So does a
// path whose status cannot be read, as only a definite "not found" gives false.
bool somethingAt(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

std::size_t nonEmptyParts(std::string_view key)
{
    std::size_t parts = 0;
    bool inPart = false;
    for (char c : key) {
        if (c == '.') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            ++parts;
        }
    }
    return parts;
}

} // namespace

HiddenElements::HiddenElements(std::filesystem::path url, HiddenElementsServices services)
    : m_url(std::move(url))
    , m_services(std::move(services))
{
    removeStaleTemporaries(m_url);
    load();
}

Connection HiddenElements::observe(std::function<void(Property)> observer)
{
    return m_changed.connect(std::move(observer));
}

void HiddenElements::changed(Property property)
{
    m_changed.emit(property);
}

// Hands out a copy of the list, so later changes to the store do not reach it.
std::vector<HiddenElement> HiddenElements::rules(const std::optional<std::string>& site) const
{
    if (!site)
        return {};
    auto found = m_sites.find(*site);
    return found != m_sites.end() ? found->second : std::vector<HiddenElement> {};
}

std::vector<HiddenElement> HiddenElements::rules(
    const std::optional<std::string>& site, const std::string& widget) const
{
    auto all = rules(site);
    std::erase_if(all, [&](const HiddenElement& rule) { return !appliesTo(rule, widget); });
    return all;
}

HiddenElement HiddenElements::add(
    std::string selector, std::string label, const std::string& site, std::optional<std::string> widget)
{
    // The system clock counts from 1970, hence the shift: a clock reading of 978307260 is stored
    // as 60.
    auto seconds = std::chrono::duration<double>(m_services.now().time_since_epoch()).count();
    HiddenElement rule { randomUUID(), std::move(selector), std::move(label), true,
        seconds - referenceDateOffset, std::move(widget) };
    // Creates the list for a site seen for the first time; the rule appended below keeps it from
    // staying empty.
    auto& list = m_sites[site];
    // The scope has to match as well: a shared rule and a copy's own rule with the same selector
    // stay side by side. The replacement gets a new id and goes to the end of the list.
    std::erase_if(list,
        [&](const HiddenElement& old) { return old.selector == rule.selector && old.widget == rule.widget; });
    list.push_back(rule);
    changed(Property::Sites);
    save();
    return rule;
}

// The pointer leads into the site's list and is good only until that list is changed.
HiddenElement* HiddenElements::findRule(const std::string& id, const std::string& site)
{
    auto list = m_sites.find(site);
    if (list == m_sites.end())
        return nullptr;
    auto rule = std::find_if(
        list->second.begin(), list->second.end(), [&](const HiddenElement& r) { return r.id == id; });
    return rule != list->second.end() ? &*rule : nullptr;
}

void HiddenElements::removeFromSite(
    const std::string& site, const std::function<bool(const HiddenElement&)>& matches)
{
    auto list = m_sites.find(site);
    if (list == m_sites.end())
        return;
    // The count is taken before the site itself may be erased, because it decides afterwards
    // whether observers are told.
    auto removed = std::erase_if(list->second, matches);
    if (list->second.empty())
        m_sites.erase(list);
    if (removed > 0)
        changed(Property::Sites);
}

void HiddenElements::setEnabled(bool enabled, const std::string& id, const std::string& site)
{
    auto* rule = findRule(id, site);
    if (!rule)
        return;
    rule->enabled = enabled;
    changed(Property::Sites);
    save();
}

void HiddenElements::setScope(
    std::optional<std::string> widget, const std::string& id, const std::string& site)
{
    auto* rule = findRule(id, site);
    if (!rule)
        return;
    rule->widget = std::move(widget);
    changed(Property::Sites);
    save();
}

void HiddenElements::remove(const std::string& id, const std::string& site)
{
    removeFromSite(site, [&](const HiddenElement& rule) { return rule.id == id; });
    save();
}

// Removing the shared rules affects the other widgets too. With one shared rule, one of copy A and
// one of copy B, a reset for A leaves only B's.
void HiddenElements::reset(const std::string& site, const std::string& widget)
{
    removeFromSite(site, [&](const HiddenElement& rule) { return appliesTo(rule, widget); });
    save();
}

void HiddenElements::forget(const std::string& widget)
{
    std::size_t removed = 0;
    // A shared rule has no widget and so never equals the given id.
    for (auto& [site, list] : m_sites)
        removed += std::erase_if(list, [&](const HiddenElement& rule) { return rule.widget == widget; });
    // Emptied sites go in a second pass, as erasing a map entry inside the loop above would
    // invalidate its iterator.
    std::erase_if(m_sites, [](const auto& entry) { return entry.second.empty(); });
    if (removed > 0)
        changed(Property::Sites);
    if (m_widgetSites.erase(widget) > 0)
        changed(Property::WidgetSites);
    save();
}

void HiddenElements::move(const std::string& fromWidget, const std::string& toWidget)
{
    if (fromWidget == toWidget)
        return;
    bool moved = false;
    for (auto& [site, list] : m_sites) {
        for (auto& rule : list) {
            if (rule.widget == fromWidget) {
                rule.widget = toWidget;
                moved = true;
            }
        }
    }
    // Inserting into the map leaves the iterator valid, so the old entry can still be read while
    // the new one is made. A site already recorded for the new id is overwritten.
    if (auto entry = m_widgetSites.find(fromWidget); entry != m_widgetSites.end()) {
        m_widgetSites[toWidget] = entry->second;
        m_widgetSites.erase(fromWidget);
        changed(Property::WidgetSites);
    }
    // The site entry lives in memory only, so moving it alone gives no reason to save.
    if (!moved)
        return;
    changed(Property::Sites);
    save();
}

void HiddenElements::setSite(std::optional<std::string> site, const std::string& widget)
{
    auto entry = m_widgetSites.find(widget);
    std::optional<std::string> current;
    if (entry != m_widgetSites.end())
        current = entry->second;
    // Past this point, a call with no site means that an entry exists, so the erase below always
    // has a valid iterator.
    if (current == site)
        return;
    if (site)
        m_widgetSites[widget] = std::move(*site);
    else
        m_widgetSites.erase(entry);
    changed(Property::WidgetSites);
}

std::optional<std::string> HiddenElements::site(std::optional<std::string_view> host)
{
    if (!host)
        return std::nullopt;
    std::string key = lowercased(*host);
    if (key.empty())
        return std::nullopt;
    for (std::string_view prefix : { "www.", "m.", "mobile." }) {
        if (key.starts_with(prefix) && nonEmptyParts(key) > 2)
            key.erase(0, prefix.size());
    }
    return key;
}

HiddenElements::Stylesheets HiddenElements::stylesheets(const std::optional<std::string>& widget) const
{
    Stylesheets sheets;
    for (const auto& [site, list] : m_sites) {
        std::string css;
        for (const auto& rule : list) {
            // With no copy given, a rule limited to any copy differs from "none" and is skipped,
            // leaving the shared ones.
            if (!rule.enabled || (rule.widget && rule.widget != widget))
                continue;
            if (!css.empty())
                css += '\n';
            // Each selector gets its own block, since a browser drops a whole block when one
            // selector in its list is invalid.
            css += rule.selector + " { display: none !important; }";
        }
        // A site with nothing to hide gets no entry, which the page script treats as empty text
        // and answers by removing its style element.
        if (!css.empty())
            sheets.emplace(site, std::move(css));
    }
    return sheets;
}

// An empty object gives an empty map, which is a valid document; only a value that is no object
// gives nothing, and load then marks the document unreadable.
std::optional<HiddenElements::Sites> HiddenElements::decodeDocument(const Json& document)
{
    if (!document.is_object())
        return std::nullopt;
    Sites sites;
    for (const auto& [site, rules] : document.items()) {
        if (!rules.is_array()) {
            logLine("hidden elements: the rules of “" + site + "” are dropped, they are not a list: ",
                jsonExcerpt(rules));
            continue;
        }
        std::vector<HiddenElement> list;
        for (const auto& value : rules) {
            // A dropped rule does not make the document unreadable, so the next save writes it
            // without that rule.
            auto rule = decodeRule(value);
            if (!rule) {
                logLine("hidden elements: a rule of “" + site + "” is dropped (" + rule.error() + "): ",
                    jsonExcerpt(value));
                continue;
            }
            list.push_back(std::move(rule).value());
        }
        if (!list.empty())
            sites.emplace(site, std::move(list));
    }
    return sites;
}

Json HiddenElements::encodeDocument(const Sites& sites)
{
    // Starting from an object makes a store without rules come out as {}; a default JSON value
    // would be null, which decodeDocument refuses.
    Json document = Json::object();
    for (const auto& [site, list] : sites) {
        Json rules = Json::array();
        for (const auto& rule : list)
            rules.push_back(encodeRule(rule));
        document[site] = std::move(rules);
    }
    return document;
}

void HiddenElements::load()
{
    // A missing document is the normal start with no rules and leaves the unreadable mark unset,
    // so the first save can write straight away.
    auto read = readDocument(m_url);
    if (read.state == DocumentState::Missing)
        return;
    // A failed read and a readable value of the wrong shape end the same way: no rules in memory
    // and the document left where it is.
    std::optional<Sites> sites = read.loaded() ? decodeDocument(read.value) : std::nullopt;
    if (!sites) {
        m_unreadable = true;
        return;
    }
    m_sites = std::move(*sites);
}

void HiddenElements::save()
{
    // What could not be read at all is kept aside for the user rather than replaced; if it cannot be moved,
    // the rules stay in memory only.
    if (m_unreadable && !somethingAt(m_url))
        m_unreadable = false;
    // While this fails the mark stays, so each later save tries again.
    if (m_unreadable && setAsideUnreadable(m_url))
        m_unreadable = false;
    if (!m_unreadable)
        (void)writeDocument(m_url, encodeDocument(m_sites));
    // Posted whether or not the document was written, because the rules in memory are what
    // listeners should now use.
    m_services.notifications.post(changedNotification);
}

} // namespace zembrio
