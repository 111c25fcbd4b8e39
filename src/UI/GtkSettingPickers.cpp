// The setting controls' dialogs: GTK's file chooser, and a list of the installed apps.
#include "UI/SettingPickers.h"

#include "Support/GLibPtr.h"

namespace zembrio {

namespace {

// Finds the window a dialog is to stay above. GTK returns the topmost ancestor, or the widget
// itself when it has no parent, so the type check turns a widget outside any window into null; the
// dialog then opens without a parent.
GtkWindow* windowOf(GtkWidget* widget)
{
    GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Each row carries its app's id as object data under this key; chooseApp writes it while filling
// the list and reads it back from the selected row.
constexpr const char* appIdKey = "zembrio-app-id";

} // namespace

// Blocks in a nested main loop until the dialog is answered. The result is empty when the dialog
// is cancelled or closed, or when the choice has no local path.
std::optional<std::filesystem::path> GtkSettingPickers::choosePath(
    GtkWidget* from, const PathRequest& request)
{
    bool folders = request.kind == SettingValues::PathKind::Folders;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(folders ? "Choose a Folder" : "Choose a File",
        windowOf(from), folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Cancel", GTK_RESPONSE_CANCEL, "Choose", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (request.filter == SettingValues::PathFilter::Images) {
        GtkFileFilter* images = gtk_file_filter_new();
        gtk_file_filter_set_name(images, "Images");
        gtk_file_filter_add_pixbuf_formats(images);
        // A file passes when either rule matches, so images that gdk-pixbuf has no loader for are
        // listed too.
        gtk_file_filter_add_mime_type(images, "image/*");
        // The chooser takes the filter's floating reference.
        gtk_file_chooser_add_filter(chooser, images);
    }
    if (request.start) {
        std::error_code ignored;
        // In file mode an existing file is preselected within its folder, while any other start is
        // opened as a folder. The error code keeps the check from throwing: a path that can't be
        // read counts as no file. In folder mode the start is used as the folder without a check.
        if (!folders && std::filesystem::is_regular_file(*request.start, ignored))
            gtk_file_chooser_set_filename(chooser, request.start->c_str());
        else
            gtk_file_chooser_set_current_folder(chooser, request.start->c_str());
    }
    std::optional<std::filesystem::path> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // GTK hands over a newly allocated string, freed here after it has been copied into the
        // path. It has to be read before the dialog is destroyed.
        GUniquePtr<char> path(gtk_file_chooser_get_filename(chooser));
        if (path)
            chosen = path.get();
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

// Lists the catalog's apps as they are at the call and blocks until an answer. The result is the
// id of the selected row, or empty when the dialog is dismissed.
std::optional<std::string> GtkSettingPickers::chooseApp(GtkWidget* from, AppCatalog& catalog)
{
    GtkWidget* dialog = gtk_dialog_new_with_buttons("Choose an App", windowOf(from),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Cancel",
        GTK_RESPONSE_CANCEL, "Choose", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 360, 420);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // Without horizontal scrolling a row gets the list's width, and the name's ellipsis shortens a
    // long name instead of widening the dialog.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(scroller, TRUE);
    GtkWidget* list = gtk_list_box_new();
    for (const auto& app : catalog.apps()) {
        GtkWidget* row = gtk_list_box_row_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_container_set_border_width(GTK_CONTAINER(box), 4);
        GtkWidget* image = nullptr;
        if (!app.icon.empty()) {
            if (auto icon = GObjectPtr<GIcon>::adopt(g_icon_new_for_string(app.icon.c_str(), nullptr)))
                image = gtk_image_new_from_gicon(icon.get(), GTK_ICON_SIZE_LARGE_TOOLBAR);
        }
        // Reached with no image when the app names no icon or when its icon string can't be
        // parsed; both get the generic program icon.
        if (!image)
            image = gtk_image_new_from_icon_name("application-x-executable", GTK_ICON_SIZE_LARGE_TOOLBAR);
        gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
        GtkWidget* name = gtk_label_new(app.name.c_str());
        gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
        gtk_label_set_xalign(GTK_LABEL(name), 0);
        gtk_box_pack_start(GTK_BOX(box), name, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(row), box);
        // The row owns this copy of the id and frees it with itself, so the selection doesn't
        // depend on the catalog's strings.
        g_object_set_data_full(G_OBJECT(row), appIdKey, g_strdup(app.id.c_str()), g_free);
        gtk_container_add(GTK_CONTAINER(list), row);
    }
    // A list box activates a row on a single click by default, after selecting it, so one click
    // already accepts the dialog with that row. The swapped connection passes the dialog as the
    // first argument.
    g_signal_connect_swapped(list, "row-activated",
        G_CALLBACK(+[](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT); }), dialog);
    gtk_container_add(GTK_CONTAINER(scroller), list);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), scroller, TRUE, TRUE, 0);
    gtk_widget_show_all(scroller);
    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // "Choose" can be pressed while no row is selected; the result then stays empty, just as
        // after a cancel.
        if (GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list))) {
            if (auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(row), appIdKey)))
                chosen = id;
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

} // namespace zembrio
