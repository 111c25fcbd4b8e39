// The list editor's rules: the items of a stored list, the item each kind of list adds, which buttons are
// enabled, and the edits, each of which reads the list afresh and writes it whole. A position is checked
// when the edit runs, so a row drawn before the list was shortened elsewhere does nothing.
#pragma once

#include "Widgets/JSONValue.h"
#include "Widgets/SettingField.h"
#include "Widgets/SettingValues.h"

#include <cstddef>
#include <string>

namespace zembrio {

class SettingList {
public:
    // Over the field's binding; `currentTimeZone` is the item a list of time zones adds.
    SettingList(const SettingField&, SettingBinding, std::string currentTimeZone);

    // The elements of the stored array; any other value reads as the empty list.
    JSONValue::Array items() const;
    static JSONValue::Array items(const JSONValue&);

    // What "Add" appends: 0 for numbers, null for apps, the current zone for time zones, else "".
    JSONValue newItem() const;

    bool canAdd() const;
    bool canMoveUp(std::size_t position) const;
    bool canMoveDown(std::size_t position) const;

    // Each writes the whole list once, or nothing when its position is past the end of the list.
    void add();
    void moveUp(std::size_t position);
    void moveDown(std::size_t position);
    void remove(std::size_t position);

    // The binding of one row's editor: it reads the item at the position (null past the end) and replaces it
    // there; a write past the end is dropped.
    SettingBinding item(std::size_t position) const;

    // "Item " and the position counted from 1: the hidden label of a row's editor.
    static std::string itemLabel(std::size_t position);

private:
    void write(JSONValue::Array) const;

    SettingField::Kind m_itemKind;
    std::optional<int> m_maxItems;
    SettingBinding m_binding;
    std::string m_currentTimeZone;
};

} // namespace zembrio
