// Placeholder until the helper lands.
