// Choosing the widgets folder with GTK's own file chooser.
#include "UI/GtkFolderChooser.h"

#include "Support/GLibPtr.h"

namespace zembrio {

std::optional<std::filesystem::path> GtkFolderChooser::chooseFolder(const std::filesystem::path& start)
{
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Choose the Widgets Folder", m_parent,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL, "Use Folder",
        GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    // Keeps the choice to places with a local path, which is what get_filename needs.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
    std::optional<std::filesystem::path> chosen;
    // Runs a nested main loop until the user responds, so other sources go on firing meanwhile.
    // Cancel or closing the dialog leaves the result empty.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // A newly allocated string, or null without a local path; read before the dialog is
        // destroyed.
        GUniquePtr<char> folder(gtk_file_chooser_get_filename(chooser));
        if (folder)
            chosen = folder.get();
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

} // namespace zembrio
