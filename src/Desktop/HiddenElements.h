// The user's hidden-element rules for live web pages inside widgets: kept per site, limited to one widget
// copy or shared by every widget showing the site, saved in "hidden-elements.json", and turned into the style
// sheets and the page script that hide the elements.
#pragma once

#include "Support/Json.h"
#include "Support/NotificationCenter.h"
#include "Support/Signal.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

// One rule: the elements a CSS selector names are hidden on a site.
struct HiddenElement {
    std::string id; // a random UUID in its upper-case text form
    std::string selector;
    std::string label; // what the settings panel shows for the rule
    bool enabled { true };
    double added { 0 }; // when the rule was made, in seconds since 1 January 2001 00:00:00 UTC
    std::optional<std::string> widget; // the copy the rule is limited to; none: every widget showing the site

    bool operator==(const HiddenElement&) const = default;
};

// What the store needs of the app around it; tests hand in their own notification centre and clock.
struct HiddenElementsServices {
    NotificationCenter& notifications;
    std::function<std::chrono::system_clock::time_point()> now
        = [] { return std::chrono::system_clock::now(); };
};

// The one store of hidden-element rules. Main thread only.
class HiddenElements {
public:
    using Sites = std::map<std::string, std::vector<HiddenElement>>; // site key -> rules, oldest first
    using Stylesheets = std::map<std::string, std::string>; // site key -> CSS text

    enum class Property { Sites, WidgetSites };

    static constexpr const char* changedNotification = "ZembrioHiddenElementsChanged";
    static constexpr const char* documentName = "hidden-elements.json";
    // The script world in which the page script, the element picker and its message handler run.
    static constexpr const char* worldName = "Zembrio";
    // The id of the style element the page script keeps in a page.
    static constexpr const char* styleElementID = "zembrio-hidden";

    // Reads the document at the URL (see readDocument below); writes nothing until the first change.
    HiddenElements(std::filesystem::path url, HiddenElementsServices);
    HiddenElements(const HiddenElements&) = delete;
    HiddenElements& operator=(const HiddenElements&) = delete;

    const std::filesystem::path& url() const { return m_url; }
    const Sites& sites() const { return m_sites; }
    // The site the live web page of each copy shows now: copy id -> site key. Kept in memory only.
    const std::map<std::string, std::string>& widgetSites() const { return m_widgetSites; }

    // Tells the observer which property changed, after each change.
    [[nodiscard]] Connection observe(std::function<void(Property)>);

    // The site's rules in list order; empty for no site or a site without rules.
    std::vector<HiddenElement> rules(const std::optional<std::string>& site) const;
    // Of those, the rules that apply to the copy: shared ones and the copy's own, disabled ones included.
    std::vector<HiddenElement> rules(const std::optional<std::string>& site, const std::string& widget) const;

    // Every change below saves the document and posts changedNotification, unless it says otherwise.

    // Appends a new enabled rule, replacing the site's rules with the same selector and the same scope.
    HiddenElement add(
        std::string selector, std::string label, const std::string& site, std::optional<std::string> widget);
    // Change the first rule of the site with the id; with no such rule nothing is saved or posted.
    void setEnabled(bool enabled, const std::string& id, const std::string& site);
    void setScope(std::optional<std::string> widget, const std::string& id, const std::string& site);
    // Removes the site's rules with the id; a site left without rules goes.
    void remove(const std::string& id, const std::string& site);
    // Shows everything of the site again for the copy: removes its own rules and the shared ones.
    void reset(const std::string& site, const std::string& widget);
    // A copy leaves the desktop: its own rules on every site and its site entry go; shared rules stay.
    void forget(const std::string& widget);
    // A copy changes id: its own rules and its site entry now belong to the new id. Saves and posts only
    // when a rule moved.
    void move(const std::string& fromWidget, const std::string& toWidget);
    // Records the site the copy's page shows (none: it shows none); never saved, never posted.
    void setSite(std::optional<std::string> site, const std::string& widget);

    // The site key of a host name: lower-cased, with the prefixes "www.", "m." and "mobile." taken off the
    // front in that order, each only while the key still has more than two non-empty parts. None for no host
    // or an empty one.
    static std::optional<std::string> site(std::optional<std::string_view> host);

    // For every site with an enabled rule that applies to the copy (with none, only shared rules apply): one
    // line "<selector> { display: none !important; }" per rule, joined by line feeds.
    Stylesheets stylesheets(const std::optional<std::string>& widget) const;

    // The script that keeps a style element with the page's own entry of the map in a page, and defines
    // window.__zembrioHide(map) to replace it later. It runs at document start in the script world.
    static std::string applyScript(const Stylesheets&);

private:
    // Reads the document's rules. A rule that lacks a member or has one of the wrong type is dropped with a
    // log line, and the site's other rules stay; a site left without rules is left out. Nothing when the
    // value is not an object.
    static std::optional<Sites> decodeDocument(const Json&);
    static Json encodeDocument(const Sites&);

    void load();
    // The first rule of the site with the id, or none.
    HiddenElement* findRule(const std::string& id, const std::string& site);
    // Removes the site's matching rules, and the site when none is left.
    void removeFromSite(const std::string& site, const std::function<bool(const HiddenElement&)>& matches);
    void save();
    void changed(Property);

    std::filesystem::path m_url;
    HiddenElementsServices m_services;
    Sites m_sites;
    std::map<std::string, std::string> m_widgetSites;
    // Something is at the URL that could not be read; it is set aside before the first save replaces it.
    bool m_unreadable { false };
    Signal<Property> m_changed;
};

} // namespace zembrio
