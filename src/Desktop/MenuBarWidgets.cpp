// The menu-bar copies' items, kept in step with the store.
#include "Desktop/MenuBarWidgets.h"

#include "Widgets/WidgetStore.h"

#include <set>

namespace zembrio {

// Compares the copies the store wants in the menu bar with the items held by copy id, and removes,
// makes and refreshes items until the two agree. The items keep references to the store and to
// m_services, so both must stay in place while an item lives.
MenuBarWidgets::MenuBarWidgets(WidgetStore& store, MenuBarServices services)
    : m_store(store)
    , m_services(std::move(services))
{
}

MenuBarWidgets::~MenuBarWidgets() = default;

void MenuBarWidgets::sync()
{
    std::vector<WidgetCopy> copies = m_store.menuBarCopies();
    std::set<std::string> ids;
    for (const WidgetCopy& copy : copies)
        ids.insert(copy.id);
    for (auto item = m_items.begin(); item != m_items.end();) {
        if (ids.count(item->first)) {
            ++item;
            continue;
        }
        item->second->remove();
        item = m_items.erase(item);
    }
    // An item keeps the copy it was made with.
    for (WidgetCopy& copy : copies) {
        auto found = m_items.find(copy.id);
        if (found == m_items.end()) {
            // Copied out first, because the same call that uses it as the key moves the copy away.
            std::string id = copy.id;
            found
                = m_items
                      .emplace(id, std::make_unique<MenuBarWidgetItem>(std::move(copy), m_store, m_services))
                      .first;
        }
        found->second->update();
    }
}

} // namespace zembrio
