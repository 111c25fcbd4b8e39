// The settings a copy renders with: the saved values over the defaults of the widget's own schema.

// Values that mean "nothing stored": the keyring marker that previews may see, and an empty secret.
function isUnset(field, value) {
  if (value === undefined || value === "@keychain") return true;
  return field?.type === "secret" && value === "";
}

export function resolveSettings(schema, values) {
  const saved = values && typeof values === "object" && !Array.isArray(values) ? values : {};
  const resolved = {};
  for (const [key, value] of Object.entries(saved)) if (value !== "@keychain") resolved[key] = value;
  if (!Array.isArray(schema)) return resolved;
  for (const field of schema) {
    if (!field || typeof field !== "object" || typeof field.key !== "string") continue;
    const value = saved[field.key];
    if (!isUnset(field, value)) continue;
    resolved[field.key] = field.default !== undefined ? field.default : null;
  }
  return resolved;
}
