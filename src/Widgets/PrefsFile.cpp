// Reading and writing the preferences document: strict decoding so that a damaged document counts as empty
// as a whole, and an atomic pretty-printed write.
#include "Widgets/PrefsFile.h"

#include "Support/Text.h"

#include <cmath>

namespace zembrio {

namespace {

using CopyMap = std::map<std::string, WidgetPrefs>;

// The value under the key, or nothing when it is absent or null (both keep the default).
const Json* presentValue(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

Failure<std::string> notAnObject(const char* key)
{
    return failure("“" + std::string(key) + "” is not an object.");
}

Result<CopyMap> decodeCopies(const Json& value, const char* key)
{
    if (!value.is_object())
        return notAnObject(key);
    CopyMap copies;
    for (const auto& [copyID, element] : value.items()) {
        auto prefs = WidgetPrefs::decode(element, std::string(key) + " › " + copyID);
        if (!prefs)
            return failure(prefs.error());
        copies.emplace(copyID, std::move(prefs).value());
    }
    return copies;
}

// A key as the document can hold it. JSON text is UTF-8, and the writer would replace what is not, so two
// keys differing only in such bytes would come out as one name twice, and neither would be found again.
std::string documentKey(const std::string& key)
{
    return validUTF8(key, InvalidUTF8::Escape);
}

// The map with its keys made fit for the document. Where a repaired key equals a key that was already
// valid, the valid one keeps its place: ids are UTF-8, so no copy can have the other key.
template <typename Value, typename Encode>
Json encodeMap(const std::map<std::string, Value>& map, const Encode& encode)
{
    Json object = Json::object();
    for (const auto& [key, value] : map) {
        if (documentKey(key) == key)
            object[key] = encode(value);
    }
    for (const auto& [key, value] : map) {
        auto repaired = documentKey(key);
        if (repaired != key && !object.contains(repaired))
            object[repaired] = encode(value);
    }
    return object;
}

Json encodeCopies(const CopyMap& copies)
{
    return encodeMap(copies, [](const WidgetPrefs& prefs) { return prefs.encode(); });
}

// Whether a number anywhere in the value has no JSON text form.
bool holdsNonFiniteNumber(const Json& value)
{
    if (value.is_number_float())
        return !std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (holdsNonFiniteNumber(element))
                return true;
        }
    }
    return false;
}

} // namespace

Result<PrefsFile> PrefsFile::decode(const Json& value)
{
    if (!value.is_object())
        return failure("The document is not an object.");
    PrefsFile file;
    if (auto* widgets = presentValue(value, "widgets")) {
        auto copies = decodeCopies(*widgets, "widgets");
        if (!copies)
            return failure(copies.error());
        file.widgets = std::move(copies).value();
    }
    if (auto* allHidden = presentValue(value, "allHidden")) {
        if (!allHidden->is_boolean())
            return failure("“allHidden” is not true or false.");
        file.allHidden = allHidden->get<bool>();
    }
    if (auto* stackActive = presentValue(value, "stackActive")) {
        if (!stackActive->is_object())
            return notAnObject("stackActive");
        for (const auto& [stackID, member] : stackActive->items()) {
            if (!member.is_string())
                return failure("“stackActive › " + stackID + "” is not text.");
            file.stackActive.emplace(stackID, member.get<std::string>());
        }
    }
    for (auto [key, field] : { std::pair { "lastArrange", &file.lastArrange },
             std::pair { "lastArrangeResult", &file.lastArrangeResult } }) {
        auto* snapshot = presentValue(value, key);
        if (!snapshot)
            continue;
        auto copies = decodeCopies(*snapshot, key);
        if (!copies)
            return failure(copies.error());
        *field = std::move(copies).value();
    }
    return file;
}

Json PrefsFile::encode() const
{
    Json object = Json::object();
    object["widgets"] = encodeCopies(widgets);
    object["allHidden"] = allHidden;
    object["stackActive"]
        = encodeMap(stackActive, [](const std::string& copyID) { return documentKey(copyID); });
    if (lastArrange)
        object["lastArrange"] = encodeCopies(*lastArrange);
    if (lastArrangeResult)
        object["lastArrangeResult"] = encodeCopies(*lastArrangeResult);
    return object;
}

PrefsFileLoad PrefsFile::read(const std::filesystem::path& path)
{
    DocumentRead document = readDocument(path);
    if (!document.loaded())
        return { {}, document.state };
    auto file = decode(document.value);
    if (!file)
        return { {}, DocumentState::Unreadable };
    return { std::move(file).value(), DocumentState::Loaded };
}

PrefsFile PrefsFile::load(const std::filesystem::path& path)
{
    return read(path).file;
}

Status PrefsFile::save(const std::filesystem::path& path) const
{
    Json document = encode();
    // JSON text has no form for such a number; writing null in its place would change the document.
    if (holdsNonFiniteNumber(document))
        return failure("Couldn't save “" + path.filename().string() + "”: A number in it is not finite.");
    return writeDocument(path, document);
}

} // namespace zembrio
