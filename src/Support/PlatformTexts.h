// The one table of texts that name the Mac and what this Linux build says in their place.
#pragma once

#include <array>
#include <string_view>

namespace zembrio {

struct PlatformText {
    std::string_view macText;
    std::string_view linuxText;
};

// A macOS build of the same code would set this to false and say every text as written.
inline constexpr bool usesLinuxTexts = true;

// Whole sentences and menu entries the code says: the text written for the Mac, and the Linux one said
// instead.
inline constexpr std::array<PlatformText, 28> platformSentences { {
    { "Needs macOS 26; shows a blur on this Mac.", "Not available on Linux; shows a blur instead." },
    { "The classic macOS blur.", "The classic Linux blur." },
    { "secret (an API key or token, kept in the Keychain; set it in the widget's settings, not through AI "
      "tools)",
        "secret (an API key or token, kept in the keyring; set it in the widget's settings, not through AI "
        "tools)" },
    { "macOS didn't let Zembrio read it. Allow it in System Settings › Privacy & Security › Files and "
      "Folders (or Full Disk Access).",
        "Linux didn't let Zembrio read it. Check that you may read it (file permissions)." },
    // The two halves of the sentence said around a path: half + " " + path + ". " + half.
    { "macOS didn't let Zembrio read", "Linux didn't let Zembrio read" },
    { "Allow it in System Settings › Privacy & Security › Files and Folders.",
        "Check that you may read it (file permissions)." },
    // A menu entry: the file manager shows the file selected.
    { "Show in Finder", "Show in Files" },
    // The Mac's Music app: here any media player on the session bus plays.
    { "Neither Music nor Spotify is running", "No media player is running" },
    { "Album art and a moving equalizer beside the notch while Music or Spotify plays.",
        "Album art and a moving equalizer beside the notch while a media player plays." },
    // A secret setting's saved state.
    { "Saved in Keychain", "Saved in keyring" },
    // The agent tool server: the first sentence of its instructions, a tool's description, the summary of
    // the system source and what setting the desktop's theme to liquid-glass adds where it cannot be drawn.
    { "Zembrio shows JSX widgets on the macOS desktop.", "Zembrio shows JSX widgets on the Linux desktop." },
    { "List the native macOS data sources widgets can use with useSystem(), with what each provides.",
        "List the native Linux data sources widgets can use with useSystem(), with what each provides." },
    { "hostname, user, macOS version, model, chip, uptime, appearance (dark/light), accent color, idle time",
        "hostname, user, Linux version, model, chip, uptime, appearance (dark/light), accent color, idle "
        "time" },
    // What list_sources says of the now-playing and photos sources: here any media player, and the Pictures
    // folder.
    { "Music/Spotify track, artist, progress, artwork; actions playPause, next, previous",
        "media player track, artist, progress, artwork; actions playPause, next, previous" },
    { "Photos library: onThisDay (this date in past years), albums; action photos({album, limit, shuffle}) "
      "(needs permission)",
        "Pictures folder: onThisDay (this date in past years), albums; action photos({album, limit, "
        "shuffle}) "
        "(needs permission)" },
    { " (This Mac shows a blur instead: Liquid Glass needs macOS 26.)",
        " (This computer shows a blur instead: Liquid Glass is not available on Linux.)" },
    // The install sheet's shell box.
    { "This widget runs commands on your Mac", "This widget runs commands on your computer" },
    // The agent tools' approval questions.
    { "An AI made this widget. It runs commands on your Mac",
        "An AI made this widget. It runs commands on your computer" },
    { "It looks at the files and folders on your Mac, and can open them.",
        "It looks at the files and folders on your computer, and can open them." },
    // The MCP settings tab.
    { "Let AI apps like Claude build and manage your widgets. They connect through a private socket that "
      "only "
      "your Mac user can open. Turn this off to close it.",
        "Let AI apps like Claude build and manage your widgets. They connect through a private socket that "
        "only your user on this computer can open. Turn this off to close it." },
    { "The AI app only talks to Zembrio on this Mac. Widgets made over MCP are saved in “AI Widgets” in your "
      "widgets folder, and Zembrio asks you before adding one that runs commands.",
        "The AI app only talks to Zembrio on this computer. Widgets made over MCP are saved in “AI Widgets” "
        "in "
        "your widgets folder, and Zembrio asks you before adding one that runs commands." },
    // The AI builder's guidance while no model is set up.
    { " Use your own key for Claude, OpenAI or Gemini, or a free model running on this Mac with Ollama or LM "
      "Studio.",
        " Use your own key for Claude, OpenAI or Gemini, or a free model running on this computer with "
        "Ollama "
        "or LM Studio." },
    // The widget builder's system prompt (its first sentence ends with a space) and its list_sources tool.
    { "You are the widget builder inside Zembrio, a macOS app that shows JSX widgets on the desktop and in "
      "the "
      "menu bar. ",
        "You are the widget builder inside Zembrio, a Linux app that shows JSX widgets on the desktop and in "
        "the "
        "menu bar. " },
    { "Follow the design kit and look native to macOS.", "Follow the design kit and look native to Linux." },
    { "List the native macOS data sources widgets can read with useSystem().",
        "List the native Linux data sources widgets can read with useSystem()." },
    // The builder's preview column, under a draft that runs commands.
    { "Runs commands on your Mac — you'll be asked first",
        "Runs commands on your computer — you'll be asked first" },
    // The AI settings tab: its introduction and a stored key.
    { "Describe a widget in plain words and Zembrio builds it, shows a live preview, and adds it to your "
      "desktop. Use your own key (you pay your provider directly, usually a few cents per widget), or a free "
      "model running on this Mac.",
        "Describe a widget in plain words and Zembrio builds it, shows a live preview, and adds it to your "
        "desktop. Use your own key (you pay your provider directly, usually a few cents per widget), or a "
        "free model running on this computer." },
    { "Key saved in your Keychain", "Key saved in your keyring" },
} };

// The words behind those sentences: a thing that does not exist on Linux and its Linux counterpart.
// Longer phrases come before the words they contain.
inline constexpr std::array<PlatformText, 7> platformWords { {
    { "macOS", "Linux" },
    { "this Mac", "this computer" },
    { "your Mac", "your computer" },
    { "Mac", "computer" },
    { "Finder", "Files" },
    { "Keychain", "keyring" },
    { "Dock", "taskbar" },
} };

// The Linux form of a sentence of platformSentences; any other text comes back unchanged (the returned view
// is then the argument itself, so it lives as long as the caller's text).
std::string_view platformText(std::string_view macText);

} // namespace zembrio
