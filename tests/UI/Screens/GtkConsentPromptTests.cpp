// The consent dialog on the headless display: its picture light and dark, and its buttons' answers.
#include "UI/GtkConsentPrompt.h"

#include "UI/Screens/ScreenShots.h"

#include <gtest/gtest.h>

#include <optional>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// The dialog as a real window on the display, its picture taken from the screen once it is drawn.
fs::path shootDialog(const std::string& name, const Consent::Request& request)
{
    fs::path last;
    for (Variant variant : { Variant::Light, Variant::Dark }) {
        useVariant(variant);
        GtkWidget* dialog = GtkConsentPrompt::makeDialog(request, [](ConsentPrompt::Answer) {});
        gtk_window_move(GTK_WINDOW(dialog), 0, 0);
        gtk_widget_show_all(dialog);
        settle();
        GtkAllocation size;
        gtk_widget_get_allocation(dialog, &size);
        auto picture = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_get_from_window(gtk_widget_get_window(dialog), 0, 0, size.width, size.height));
        last = shotsFolder() / (name + (variant == Variant::Dark ? "-dark.png" : "-light.png"));
        if (picture)
            gdk_pixbuf_save(picture.get(), last.c_str(), "png", nullptr, nullptr);
        gtk_widget_destroy(dialog);
    }
    useVariant(Variant::Light);
    return last;
}

TEST(GtkConsentPromptTest, DrawsTheQuestionInLightAndDark)
{
    EXPECT_TRUE(fs::exists(shootDialog("consent-dialog", { ConsentSource::Photos, "Photo Frame" })));
    EXPECT_TRUE(fs::exists(shootDialog("consent-dialog-unnamed", { ConsentSource::Calendar, "" })));
}

TEST(GtkConsentPromptTest, EachResponseGivesItsAnswerOnce)
{
    struct Case {
        int response;
        ConsentPrompt::Answer answer;
    };
    const Case cases[] = {
        { GTK_RESPONSE_ACCEPT, ConsentPrompt::Answer::Allow },
        { GTK_RESPONSE_REJECT, ConsentPrompt::Answer::DontAllow },
        { GTK_RESPONSE_DELETE_EVENT, ConsentPrompt::Answer::Dismissed },
    };
    for (const auto& each : cases) {
        std::vector<ConsentPrompt::Answer> answers;
        GtkWidget* dialog = GtkConsentPrompt::makeDialog({ ConsentSource::Reminders, "Tasks" },
            [&](ConsentPrompt::Answer answer) { answers.push_back(answer); });
        // The dialog goes with its answer; hold it to see that.
        auto held = GObjectPtr<GtkWidget>::retain(dialog);
        gtk_dialog_response(GTK_DIALOG(dialog), each.response);
        EXPECT_EQ(answers, std::vector { each.answer });
        EXPECT_FALSE(gtk_widget_get_visible(dialog));
    }
}

} // namespace
} // namespace zembrio::testing
