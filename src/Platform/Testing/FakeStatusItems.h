// Status items for tests: each records what it shows, and the test clicks it or chooses its menu entries.
#pragma once

#include "Platform/StatusItem.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zembrio {

class FakeStatusItems;

class FakeStatusItem final : public StatusItem {
public:
    FakeStatusItem(FakeStatusItems& owner, std::string id)
        : id(std::move(id))
        , m_owner(owner)
    {
    }
    ~FakeStatusItem() override;

    void setTitle(const std::string& value) override { title = value; }
    void setIconName(const std::string& value) override { iconName = value; }
    void setIconThemePath(const std::string& value) override { iconThemePath = value; }
    void setTooltip(const std::string& value) override { tooltip = value; }
    void setMenu(StatusMenu value) override { menu = std::move(value); }
    void setPrimaryClick(PrimaryClick value) override { primaryClick = value; }

    // The entry's title, or empty when the menu has no entry of the id.
    std::string titleOf(const std::string& entryID) const
    {
        for (const StatusMenuItem& entry : menu) {
            if (entry.id == entryID)
                return entry.title;
        }
        return {};
    }
    // Chooses the enabled entry of the title as a status area would; false when there is none. The item may
    // be gone afterwards.
    bool choose(const std::string& entryTitle)
    {
        for (const StatusMenuItem& entry : menu) {
            if (entry.kind != StatusMenuItem::Kind::Entry || entry.title != entryTitle
                || entry.enabled != StatusMenuItem::Enabled::Yes)
                continue;
            auto action = entry.action;
            if (action)
                action();
            return true;
        }
        return false;
    }

    std::string id;
    std::string title;
    std::string iconName;
    std::string iconThemePath;
    std::string tooltip;
    StatusMenu menu;
    PrimaryClick primaryClick { PrimaryClick::Activates };

private:
    FakeStatusItems& m_owner;
};

class FakeStatusItems final : public StatusItems {
public:
    std::unique_ptr<StatusItem> makeItem(const std::string& id) override
    {
        auto item = std::make_unique<FakeStatusItem>(*this, id);
        live.push_back(item.get());
        madeIDs.push_back(id);
        return item;
    }
    // The live item of the id, or null.
    FakeStatusItem* find(const std::string& id) const
    {
        for (FakeStatusItem* item : live) {
            if (item->id == id)
                return item;
        }
        return nullptr;
    }

    // The items alive, in the order they were made, and the id of every item made.
    std::vector<FakeStatusItem*> live;
    std::vector<std::string> madeIDs;
};

inline FakeStatusItem::~FakeStatusItem()
{
    std::erase(m_owner.live, this);
}

} // namespace zembrio
