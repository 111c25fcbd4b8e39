// The desktop's icons through a GSettings "show desktop icons" key.
#include "Platform/Linux/GSettingsDesktopIcons.h"

namespace zembrio {

namespace {

// Returns the schema only when the later GSettings calls can use it without aborting the process;
// otherwise an empty pointer.
GUniquePtr<GSettingsSchema> installedSchema(
    GSettingsSchemaSource* schemas, const char* schemaID, const char* key)
{
    if (!schemas)
        return {};
    GUniquePtr<GSettingsSchema> schema(g_settings_schema_source_lookup(schemas, schemaID, TRUE));
    // TRUE also searches the parent sources. A schema without a path is relocatable and could not
    // be opened with the null path the constructor passes. The key must be known to exist before
    // it is fetched below, since GLib aborts on an unknown one.
    if (!schema || !g_settings_schema_get_path(schema.get()) || !g_settings_schema_has_key(schema.get(), key))
        return {};
    GUniquePtr<GSettingsSchemaKey> schemaKey(g_settings_schema_get_key(schema.get(), key));
    if (!g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey.get()), G_VARIANT_TYPE_BOOLEAN))
        return {};
    return schema;
}

} // namespace

bool GSettingsDesktopIcons::isInstalled(GSettingsSchemaSource* schemas, const char* schemaID, const char* key)
{
    return bool(installedSchema(schemas, schemaID, key));
}

GSettingsDesktopIcons::GSettingsDesktopIcons(
    GSettingsSchemaSource* schemas, GSettingsBackend* backend, const char* schemaID, const char* key)
    : m_key(key)
{
    auto schema = installedSchema(schemas, schemaID, key);
    // m_settings stays null, which is how areHidden() and setHidden() recognise a key that is not
    // installed.
    if (!schema)
        return;
    m_settings = GObjectPtr<GSettings>::adopt(g_settings_new_full(schema.get(), backend, nullptr));
    // The detail after "::" limits the signal to this one key of the schema.
    std::string signal = "changed::" + m_key;
    m_changed = SignalConnection(m_settings.get(), signal.c_str(), G_CALLBACK(keyChanged), this);
}

bool GSettingsDesktopIcons::areHidden()
{
    if (!m_settings)
        return false;
    GUniquePtr<GVariant> shown(g_settings_get_value(m_settings.get(), m_key.c_str()));
    // The key says whether icons are shown, so hidden is its negation, here and in setHidden().
    return shown && g_variant_is_of_type(shown.get(), G_VARIANT_TYPE_BOOLEAN)
        && !g_variant_get_boolean(shown.get());
}

void GSettingsDesktopIcons::setHidden(bool hidden, std::function<void(Status)> done)
{
    if (!m_settings)
        return done(failure("The desktop's icon setting is not installed."));
    // GSettings returns false when the key is not writable, for example when it is locked down.
    if (!g_settings_set_boolean(m_settings.get(), m_key.c_str(), !hidden))
        return done(failure("The desktop's settings do not let Zembrio change whether it shows icons."));
    done({});
}

void GSettingsDesktopIcons::keyChanged(GSettings*, const char*, gpointer self)
{
    // Carries no value: listeners call areHidden() for the new state.
    static_cast<GSettingsDesktopIcons*>(self)->hiddenChanged.emit();
}

} // namespace zembrio
