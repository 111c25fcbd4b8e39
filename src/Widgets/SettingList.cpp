// The list editor's items and edits.
#include "Widgets/SettingList.h"

#include <algorithm>
#include <utility>

namespace zembrio {

// Edits a list-valued setting through its binding without keeping a copy between calls. Each edit
// takes a fresh copy from items(), changes it and hands it to write(), which stores it as one JSON
// array, so successive edits build on what the binding then holds. The limit on items is tested in
// canAdd() and not in add(), so a caller asks the former first.
SettingList::SettingList(const SettingField& field, SettingBinding binding, std::string currentTimeZone)
    : m_itemKind(field.itemKind)
    , m_maxItems(field.maxItems)
    , m_binding(std::move(binding))
    , m_currentTimeZone(std::move(currentTimeZone))
{
}

JSONValue::Array SettingList::items(const JSONValue& value)
{
    const JSONValue::Array* array = value.array();
    return array ? *array : JSONValue::Array();
}

JSONValue::Array SettingList::items() const
{
    return items(m_binding.read());
}

JSONValue SettingList::newItem() const
{
    switch (m_itemKind) {
    case SettingField::Kind::Number:
        return JSONValue(0);
    case SettingField::Kind::App:
        return JSONValue();
    case SettingField::Kind::Timezone:
        return JSONValue(m_currentTimeZone);
    default:
        return JSONValue("");
    }
}

bool SettingList::canAdd() const
{
    // A negative limit is raised to 0 before the cast, since -1 as an unsigned size would become a
    // huge limit. With a limit of 3, two items allow another and three do not.
    return !m_maxItems || items().size() < static_cast<std::size_t>(std::max(*m_maxItems, 0));
}

bool SettingList::canMoveUp(std::size_t position) const
{
    return position > 0 && position < items().size();
}

bool SettingList::canMoveDown(std::size_t position) const
{
    // Adding to the position, not subtracting from the size, keeps an empty list from wrapping to
    // a huge unsigned bound.
    return position + 1 < items().size();
}

void SettingList::add()
{
    auto list = items();
    list.push_back(newItem());
    write(std::move(list));
}

void SettingList::moveUp(std::size_t position)
{
    auto list = items();
    // Position 0 must be turned away before the swap, where position - 1 would wrap.
    if (position == 0 || position >= list.size())
        return;
    std::swap(list[position - 1], list[position]);
    write(std::move(list));
}

void SettingList::moveDown(std::size_t position)
{
    auto list = items();
    if (position + 1 >= list.size())
        return;
    std::swap(list[position], list[position + 1]);
    write(std::move(list));
}

void SettingList::remove(std::size_t position)
{
    auto list = items();
    if (position >= list.size())
        return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    write(std::move(list));
}

SettingBinding SettingList::item(std::size_t position) const
{
    // The lambdas capture this copy and not the SettingList, so the returned binding can outlive
    // it.
    SettingBinding whole = m_binding;
    return {
        [whole, position] {
            auto list = items(whole.read());
            return position < list.size() ? list[position] : JSONValue();
        },
        [whole, position](JSONValue value) {
            // Reading again at write time keeps changes made to other rows since this binding was
            // created.
            auto list = items(whole.read());
            if (position >= list.size())
                return;
            list[position] = std::move(value);
            whole.write(JSONValue(std::move(list)));
        },
    };
}

std::string SettingList::itemLabel(std::size_t position)
{
    return "Item " + std::to_string(position + 1);
}

void SettingList::write(JSONValue::Array list) const
{
    m_binding.write(JSONValue(std::move(list)));
}

} // namespace zembrio
