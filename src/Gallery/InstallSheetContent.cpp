// The sheet's rules, box by box, from the pending import alone.
#include "Gallery/InstallSheetContent.h"

#include "Bridge/NetworkAccess.h"
#include "Support/Text.h"

#include <glib.h>

namespace zembrio {

// Walks the UTF-8 text one character at a time. A word starts at the beginning and after white
// space only, and its other letters are lowered, so "extra-LARGE size" becomes "Extra-large Size".
std::string InstallSheetContent::capitalisedWords(std::string_view text)
{
    std::string result;
    bool wordStart = true;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        // GLib answers null when no further character starts before the end; the last character
        // then reaches up to the end.
        const char* next = g_utf8_find_next_char(at, end);
        if (!next)
            next = end;
        gunichar character = g_utf8_get_char_validated(at, static_cast<gssize>(next - at));
        // The two values stand for an invalid and an incomplete sequence. Such bytes are copied
        // unchanged and count as part of a word, so a letter after them is lowered.
        if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) {
            result.append(at, next);
            wordStart = false;
        } else if (g_unichar_isspace(character)) {
            result.append(at, next);
            wordStart = true;
        } else {
            gunichar shown = wordStart ? g_unichar_totitle(character) : g_unichar_tolower(character);
            char buffer[6];
            result.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(shown, buffer)));
            wordStart = false;
        }
        at = next;
    }
    return result;
}

InstallSheetContent InstallSheetContent::of(const Pending& pending, bool installing)
{
    InstallSheetContent content;
    const auto& preview = pending.preview;
    bool staged = pending.staged.has_value();
    // Neither staged nor failed means that a link is still downloading, so there is no name to
    // show yet.
    content.title = !staged && !pending.failure ? gettingTitle : pending.name();

    if (preview && preview->meta) {
        const auto& meta = *preview->meta;
        content.description = meta.description;
        std::vector<std::string> details;
        if (meta.author)
            details.push_back("by " + *meta.author);
        if (meta.version)
            details.push_back("v" + *meta.version);
        if (meta.size)
            details.push_back(capitalisedWords(*meta.size));
        if (!details.empty())
            content.details = joined(details, " \u00b7 ");
    }
    if (preview && !preview->settings.empty()) {
        std::vector<std::string> labels;
        for (const auto& field : preview->settings)
            labels.push_back(field.label);
        content.settingsLine = "You can change: " + joined(labels, ", ");
    }

    // An image wins even when the render also reported errors. A staged widget without a preview
    // is still rendering; a finished render without an image and an import with nothing staged
    // both get the warning area.
    if (preview && preview->image)
        content.previewArea = PreviewArea::Image;
    else if (staged && !preview)
        content.previewArea = PreviewArea::Rendering;
    else
        content.previewArea = PreviewArea::Warning;

    std::vector<std::string> errors;
    if (preview && !preview->errors.empty())
        errors = preview->errors;
    else if (pending.failure)
        errors = { *pending.failure };
    if (!errors.empty()) {
        // The text is joined first because the next line moves the errors into the box.
        std::string text = joined(errors, "\n\n");
        content.errorBox = ErrorBox { std::move(errors), std::move(text), staged };
    }

    // Either sign is enough for the box: shell use found in the source, or commands tried during
    // the render. With six attempted commands the box lists the first four; with none it carries
    // the note instead.
    bool attempted = preview && !preview->attemptedCommands.empty();
    if ((staged && pending.staged->usesShell) || attempted) {
        ShellBox box;
        if (attempted) {
            const auto& commands = preview->attemptedCommands;
            box.commands.assign(
                commands.begin(), commands.begin() + std::min(commands.size(), shownCommands));
        } else {
            box.note = shellUnusedText;
        }
        content.shellBox = std::move(box);
    }

    if (preview && preview->meta && !preview->meta->network.empty()) {
        const auto& network = preview->meta->network;
        std::vector<std::string> hosts;
        for (std::size_t index = 0; index < network.size() && index < shownHosts; ++index)
            hosts.push_back(NetworkAccess::display(network[index]));
        content.hosts = joined(hosts, ", ");
    }

    bool hasErrors = preview && !preview->errors.empty();
    content.primaryTitle = hasErrors ? addAnywayTitle : addTitle;
    // The button waits for the render's answer, not for a clean one: a preview with errors still
    // enables it, under the "Add Anyway" title.
    content.primaryEnabled = staged && preview && !installing;
    return content;
}

} // namespace zembrio
