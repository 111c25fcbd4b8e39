// The real dialogs of the setting pickers, answered from inside their own modal loop.
#include "UI/SettingPickers.h"

#include "TestSupport.h"
#include "UI/Screens/WidgetTree.h"

#include <functional>
#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// Each test queues an answer with whenADialogOpens and then calls a picker, which blocks in the
// dialog's own main loop until the queued callback responds from inside that loop. The order
// matters: a picker called before its answer is queued would wait with nobody to respond. The
// callback also copies what the dialog shows into locals of the test, which are checked once the
// picker has returned. TwoApps gives the app chooser a fixed catalog of two entries in a known
// order.
class TwoApps final : public AppCatalog {
public:
    std::vector<InstalledApp> apps() override
    {
        return { { "org.example.Agenda.desktop", "Agenda", "" },
            { "org.example.Notes.desktop", "Notes", "" } };
    }
    std::optional<InstalledApp> app(std::string_view) override { return std::nullopt; }
};

// Runs `answer` on the first dialog that opens, from the dialog's own main loop.
void whenADialogOpens(std::function<void(GtkDialog*)> answer)
{
    // The timer fires after this function has returned, so the answer lives on the heap and
    // belongs to the timer, whose destroy callback deletes it.
    auto* pending = new std::function<void(GtkDialog*)>(std::move(answer));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean {
            auto* answer = static_cast<std::function<void(GtkDialog*)>*>(data);
            // The caller owns the list but not the windows in it, so only the list is freed.
            GUniquePtr<GList> windows(gtk_window_list_toplevels());
            for (GList* item = windows.get(); item; item = item->next) {
                // A dialog that exists but is not mapped yet is passed over and found on a later
                // round.
                if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
                    (*answer)(GTK_DIALOG(item->data));
                    // Returning at once matters, as the answer may have changed the windows the
                    // list points to. Removing the timer makes each answer good for one dialog.
                    return G_SOURCE_REMOVE;
                }
            }
            return G_SOURCE_CONTINUE;
        },
        pending, [](gpointer data) { delete static_cast<std::function<void(GtkDialog*)>*>(data); });
}

} // namespace

TEST(GtkSettingPickers, TheFolderChooserStartsAtTheStoredFolderAndConfirmsWithChoose)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "Walls");
    GtkSettingPickers pickers;
    // Starts at a value other than the expected one, so the check below passes only if the
    // callback ran.
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    bool hasChoose = false;
    whenADialogOpens([&](GtkDialog* dialog) {
        action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog));
        hasChoose = findWithLabel(GTK_WIDGET(dialog), GTK_TYPE_BUTTON, "Choose") != nullptr;
        // Nothing is selected before accepting, so the path that comes back has to be the folder
        // the chooser started at.
        gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
    });
    auto chosen = pickers.choosePath(nullptr,
        { SettingValues::PathKind::Folders, SettingValues::PathFilter::Any, folder.path() / "Walls" });
    EXPECT_EQ(action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_TRUE(hasChoose);
    EXPECT_EQ(chosen, folder.path() / "Walls");
}

TEST(GtkSettingPickers, AnImageFileChooserOffersImagesOnlyAndCancellingChoosesNothing)
{
    GtkSettingPickers pickers;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    std::string filter;
    whenADialogOpens([&](GtkDialog* dialog) {
        action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog));
        // Without a filter the name stays empty, and the test fails at its check instead of
        // reading a null pointer.
        if (GtkFileFilter* shown = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog)))
            filter = gtk_file_filter_get_name(shown);
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    });
    auto chosen = pickers.choosePath(nullptr,
        { SettingValues::PathKind::Files, SettingValues::PathFilter::Images, "/nonexistent/folder" });
    EXPECT_EQ(action, GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_EQ(filter, "Images");
    EXPECT_FALSE(chosen);
}

TEST(GtkSettingPickers, TheAppChooserListsTheCatalogAndGivesTheChosenId)
{
    GtkSettingPickers pickers;
    TwoApps apps;
    bool listsBoth = false;
    whenADialogOpens([&](GtkDialog* dialog) {
        listsBoth = !labelsWithText(GTK_WIDGET(dialog), "Agenda").empty()
            && !labelsWithText(GTK_WIDGET(dialog), "Notes").empty();
        for (auto* widget : descendants(GTK_WIDGET(dialog))) {
            // Index 1 is the second row, Notes. Taking the second row tells a real selection from
            // a chooser that just gives its first entry.
            if (GTK_IS_LIST_BOX(widget))
                gtk_list_box_select_row(
                    GTK_LIST_BOX(widget), gtk_list_box_get_row_at_index(GTK_LIST_BOX(widget), 1));
        }
        gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
    });
    EXPECT_EQ(pickers.chooseApp(nullptr, apps), "org.example.Notes.desktop");
    EXPECT_TRUE(listsBoth);
    // The first answer was used up by the first dialog, so the second one needs its own.
    whenADialogOpens([](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); });
    EXPECT_EQ(pickers.chooseApp(nullptr, apps), std::nullopt);
}
