// The AI settings file and its tolerant reading.
#include "AI/AISettings.h"

#include "Support/DocumentFile.h"

namespace zembrio {

std::string AISettings::model(AIProvider provider) const
{
    // An empty stored name counts as not chosen: for Ollama it gives "qwen2.5-coder:14b". LM
    // Studio and Custom have an empty default, so the result can still be empty and callers must
    // allow for that.
    auto found = models.find(provider);
    if (found != models.end() && !found->second.empty())
        return found->second;
    return AIProviders::info(provider).defaultModel;
}

std::string AISettings::baseURL(AIProvider provider) const
{
    const auto& info = AIProviders::info(provider);
    // The flag is tested before the map is looked at, so an address stored for OpenAI, say, has no
    // effect here, although json() still writes it back.
    if (info.hasEditableURL) {
        auto found = baseURLs.find(provider);
        if (found != baseURLs.end() && !found->second.empty())
            return found->second;
    }
    return info.defaultBaseURL;
}

bool AISettings::sendsImages(AIProvider provider) const
{
    // Here the presence of an entry decides, not its value: a stored false is a real choice and
    // must not fall through to the default.
    auto found = vision.find(provider);
    if (found != vision.end())
        return found->second;
    return AIProviders::seesImagesByDefault(provider);
}

namespace {

template <typename Value> Json mapJson(const std::map<AIProvider, Value>& map)
{
    // Starting from an object makes an empty map come out as {}, which mapFrom accepts as an
    // object when the file is read again.
    Json object = Json::object();
    for (const auto& [provider, value] : map)
        object[AIProviders::rawValue(provider)] = value;
    return object;
}

// The whole map, or an empty one when any entry is off.
template <typename Value> std::map<AIProvider, Value> mapFrom(const Json& document, const char* key)
{
    auto found = document.find(key);
    if (found == document.end() || !found->is_object())
        return {};
    std::map<AIProvider, Value> map;
    // One bad entry discards those already read: {"openai": "gpt-5", "other": "x"} gives an empty
    // map, not a map with OpenAI alone.
    for (const auto& [raw, value] : found->items()) {
        auto provider = AIProviders::fromRaw(raw);
        if (!provider)
            return {};
        // The choice is made at compile time because the text branch would not compile for a map
        // of bools. The type is checked before each get, which would otherwise throw or convert.
        if constexpr (std::is_same_v<Value, bool>) {
            if (!value.is_boolean())
                return {};
            map[*provider] = value.template get<bool>();
        } else {
            if (!value.is_string())
                return {};
            map[*provider] = value.template get<std::string>();
        }
    }
    return map;
}

} // namespace

Json AISettings::json() const
{
    Json document
        = { { "models", mapJson(models) }, { "baseURLs", mapJson(baseURLs) }, { "vision", mapJson(vision) } };
    // Without a choice the key is left out altogether, and fromJson then leaves the provider
    // unset.
    if (provider)
        document["provider"] = AIProviders::rawValue(*provider);
    return document;
}

AISettings AISettings::fromJson(const Json& document)
{
    AISettings settings;
    if (!document.is_object())
        return settings;
    auto provider = document.find("provider");
    // A name that matches no provider also ends up as no provider, the same as a missing key, and
    // the maps below are still read.
    if (provider != document.end() && provider->is_string())
        settings.provider = AIProviders::fromRaw(provider->get<std::string>());
    settings.models = mapFrom<std::string>(document, "models");
    settings.baseURLs = mapFrom<std::string>(document, "baseURLs");
    settings.vision = mapFrom<bool>(document, "vision");
    return settings;
}

Status AISettings::save(const std::filesystem::path& path) const
{
    return writeDocument(path, json());
}

AISettings AISettings::load(const std::filesystem::path& path)
{
    // A missing file and a failed read give the same defaults, so the caller cannot tell one from
    // the other.
    DocumentRead read = readDocument(path);
    if (!read.loaded())
        return {};
    return fromJson(read.value);
}

} // namespace zembrio
