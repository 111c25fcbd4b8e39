// The desktop picture as GNOME (and desktops that share its settings) keep it in GSettings.
#include "Platform/Linux/GnomeDesktopPicture.h"

namespace zembrio {

namespace {

bool hasStringKey(GSettingsSchema* schema, const char* key)
{
    if (!g_settings_schema_has_key(schema, key))
        return false;
    GUniquePtr<GSettingsSchemaKey> schemaKey(g_settings_schema_get_key(schema, key));
    return g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey.get()), G_VARIANT_TYPE_STRING);
}

} // namespace

GnomeDesktopPicture::GnomeDesktopPicture()
    : GnomeDesktopPicture(g_settings_schema_source_get_default(), nullptr)
{
}

GnomeDesktopPicture::GnomeDesktopPicture(GSettingsSchemaSource* schemas, GSettingsBackend* backend)
    : m_schemas(schemas ? g_settings_schema_source_ref(schemas) : nullptr)
    , m_backend(GObjectPtr<GSettingsBackend>::retain(backend))
{
}

// The value of a text key, or of fallbackKey when the schema lacks the first; nothing when the schema is not
// installed (g_settings_new would abort on it), has neither key as text, or has no fixed path.
std::optional<std::string> GnomeDesktopPicture::stringSetting(
    const char* schemaID, const char* key, const char* fallbackKey)
{
    if (!m_schemas)
        return std::nullopt;
    GUniquePtr<GSettingsSchema> schema(g_settings_schema_source_lookup(m_schemas.get(), schemaID, TRUE));
    if (!schema || !g_settings_schema_get_path(schema.get()))
        return std::nullopt;
    if (!hasStringKey(schema.get(), key)) {
        if (!fallbackKey || !hasStringKey(schema.get(), fallbackKey))
            return std::nullopt;
        key = fallbackKey;
    }
    auto settings = GObjectPtr<GSettings>::adopt(g_settings_new_full(schema.get(), m_backend.get(), nullptr));
    GUniquePtr<char> value(g_settings_get_string(settings.get(), key));
    return std::string(value.get());
}

std::optional<std::filesystem::path> GnomeDesktopPicture::picturePath(std::string_view)
{
    bool prefersDark = stringSetting("org.gnome.desktop.interface", "color-scheme") == "prefer-dark";
    auto uri = prefersDark ? stringSetting("org.gnome.desktop.background", "picture-uri-dark", "picture-uri")
                           : stringSetting("org.gnome.desktop.background", "picture-uri");
    if (!uri || uri->empty())
        return std::nullopt;
    GUniquePtr<char> filename(g_filename_from_uri(uri->c_str(), nullptr, nullptr));
    if (!filename)
        return std::nullopt;
    return std::filesystem::path(filename.get());
}

} // namespace zembrio
