// Private GSettings schemas for tests: a schema list compiled into a folder of the test's own with
// glib-compile-schemas, read through a source of its own, so that no test sees the installed schemas.
#pragma once

#include "Support/GLibPtr.h"
#include "TestSupport.h"

#include <array>
#include <filesystem>
#include <gio/gio.h>
#ifndef G_SETTINGS_ENABLE_BACKEND
#define G_SETTINGS_ENABLE_BACKEND
#endif
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>
#include <string>

namespace zembrio::testing {

using SchemaSourcePtr = GUniquePtr<GSettingsSchemaSource>;

// Compiles the schemas (the inside of a <schemalist>) into the folder and reads them back.
inline SchemaSourcePtr compileSchemas(const std::filesystem::path& folder, const std::string& schemas)
{
    writeText(folder / "test.gschema.xml", "<schemalist>" + schemas + "</schemalist>");
    std::string target = "--targetdir=" + folder.string();
    std::string source = folder.string();
    std::array<char*, 5> argv { const_cast<char*>("glib-compile-schemas"), const_cast<char*>("--strict"),
        target.data(), source.data(), nullptr };
    gint status = 0;
    GUniqueOutPtr<GError> error;
    bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
        nullptr, &status, error.out());
    EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr)) << (error ? error->message : "");
    return SchemaSourcePtr(
        g_settings_schema_source_new_from_directory(folder.c_str(), nullptr, TRUE, nullptr));
}

// Settings kept in memory only, for one test.
inline GObjectPtr<GSettingsBackend> memoryBackend()
{
    return GObjectPtr<GSettingsBackend>::adopt(g_memory_settings_backend_new());
}

// The settings of an installed schema of the source, over the backend.
inline GObjectPtr<GSettings> settingsOf(
    GSettingsSchemaSource* source, GSettingsBackend* backend, const char* schemaID)
{
    GUniquePtr<GSettingsSchema> schema(g_settings_schema_source_lookup(source, schemaID, FALSE));
    EXPECT_TRUE(schema) << schemaID;
    if (!schema)
        return {};
    return GObjectPtr<GSettings>::adopt(g_settings_new_full(schema.get(), backend, nullptr));
}

} // namespace zembrio::testing
