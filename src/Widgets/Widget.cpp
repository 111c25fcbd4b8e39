// Placeholder until the widget library lands.
