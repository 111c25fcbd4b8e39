// What the settings form, theme chooser and panel tests share: a real widget store with a Clock widget, the
// hidden-elements store, a thumbnail cache whose renders the test answers with pictures of its own, a desktop
// session whose appearance the test sets, and the controls' pickers, apps and geocoder, all answered here.
#pragma once

#include "App/WidgetThumbnails.h"
#include "Desktop/HiddenElements.h"
#include "PNGBytes.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Testing/FakeDesktopSession.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "UI/WidgetSettingsForm.h"
#include "Widgets/WidgetStoreCopiesSupport.h"

#include <cairo.h>
#include <deque>

namespace zembrio::testing {

// Keeps each render; `answer` gives a picture of a card in a colour of the theme's own.
// The thumbnail files' queue of the screens: its jobs run from an idle call of the GTK loop that the screens'
// pumps turn, and their results come back through that loop, so a picture read from its file lands within a
// pump as it lands shortly after on the app's serial queue.
class ThumbnailFiles {
public:
    class Loop final : public WorkQueue {
    public:
        void async(Job job) override
        {
            m_jobs.async(std::move(job));
            m_run.schedule();
        }

    private:
        InlineWorkQueue m_jobs;
        GIdleCall m_run { [this] { m_jobs.runPending(); } };
    };
    Loop work;
    GLibMainQueue queue;
};

class AnsweredRenderer final : public ThumbnailRenderer {
public:
    void render(ThumbnailRequest request, std::function<void(std::optional<std::string>)> done) override
    {
        requests.push_back(request);
        pending.push_back({ std::move(request), std::move(done) });
    }
    // Answers every render asked for so far.
    void answerAll()
    {
        while (!pending.empty()) {
            auto next = std::move(pending.front());
            pending.pop_front();
            next.second(cardPicture(next.first.theme));
        }
    }
    static std::string cardPicture(WidgetTheme theme)
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 240, 140);
        cairo_t* cairo = cairo_create(surface);
        double hue = static_cast<double>(static_cast<int>(theme)) / 10.0;
        cairo_set_source_rgb(cairo, 0.2 + 0.6 * hue, 0.3, 0.9 - 0.6 * hue);
        cairo_rectangle(cairo, 20, 20, 200, 100);
        cairo_fill(cairo);
        cairo_set_source_rgb(cairo, 1, 1, 1);
        cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cairo, 30);
        cairo_move_to(cairo, 40, 85);
        cairo_show_text(cairo, "12:30");
        cairo_destroy(cairo);
        std::string png = pngBytes(surface);
        cairo_surface_destroy(surface);
        return png;
    }
    std::vector<ThumbnailRequest> requests;
    std::deque<std::pair<ThumbnailRequest, std::function<void(std::optional<std::string>)>>> pending;
};

class NoPickers final : public SettingPickers {
public:
    std::optional<std::filesystem::path> choosePath(GtkWidget*, const PathRequest&) override { return {}; }
    std::optional<std::string> chooseApp(GtkWidget*, AppCatalog&) override { return {}; }
};

class NoApps final : public AppCatalog {
public:
    std::vector<InstalledApp> apps() override { return {}; }
    std::optional<InstalledApp> app(std::string_view) override { return {}; }
};

class NoPlaces final : public Geocoder {
public:
    void geocode(std::string, std::function<void(std::vector<Place>)> done) override { done({}); }
};

struct AIRequest {
    std::string copyID;
    std::optional<std::string> prompt;
    bool operator==(const AIRequest&) const = default;
};

class SettingsHarness : public CopiesHarness {
public:
    explicit SettingsHarness(std::optional<AIKeyStore> keyring = {})
        : hidden(temporary.path() / "support" / "hidden-elements.json", { notifications })
        , thumbnails({ renderer, temporary.path() / "support" / "Thumbnails", files.work, files.queue })
    {
        writeWidget("Clock.jsx");
        writePrefs(R"({"widgets": {"Clock-jsx": {}, "Clock-jsx~2": {"copyOf": "Clock-jsx"}}})");
        if (keyring)
            make(std::move(*keyring));
        else
            make();
    }

    WidgetCopy copy(const char* id = "Clock-jsx") { return { widget("Clock-jsx"), id }; }

    WidgetSettingsFormServices formServices()
    {
        return { { pickers, apps, places, temporary.path() }, hidden, { thumbnails, session },
            [this](const WidgetCopy& copy, const std::optional<std::string>& prompt) {
                aiRequests.push_back({ copy.id, prompt });
            } };
    }

    // One field of every kind, with help on some, as a widget might declare them.
    static std::vector<SettingField> everyKind()
    {
        using Kind = SettingField::Kind;
        auto make
            = [](const char* key, Kind kind, const char* label, JSONValue value, const char* help = nullptr) {
                  SettingField field(key, kind, label, std::move(value));
                  if (help)
                      field.help = help;
                  return field;
              };
        SettingField choice = make("units", Kind::Choice, "Units", JSONValue("c"));
        choice.options = { { JSONValue("c"), "Celsius" }, { JSONValue("f"), "Fahrenheit" } };
        SettingField number = make("size", Kind::Number, "Size", JSONValue(14));
        number.min = 8;
        number.max = 32;
        return { make("city", Kind::Text, "City", JSONValue("Oslo"), "Shown above the time"), number,
            make("seconds", Kind::Toggle, "Show seconds", JSONValue(true)), choice,
            make("accent", Kind::Color, "Hand colour", JSONValue("#ff9500")),
            make("zones", Kind::List, "Other zones",
                JSONValue(JSONValue::Array { JSONValue("Europe/Paris") })),
            make("since", Kind::Date, "Counting from", JSONValue("2025-05-10")),
            make("where", Kind::Location, "Place", JSONValue()),
            make("folder", Kind::Folder, "Folder", JSONValue("~/Pictures")),
            make("file", Kind::File, "Sound", JSONValue()), make("app", Kind::App, "Opens", JSONValue()),
            make("zone", Kind::Timezone, "Time zone", JSONValue("Europe/Oslo")),
            make("shortcut", Kind::Shortcut, "Shortcut", JSONValue("cmd+shift+2")),
            make("token", Kind::Secret, "API token", JSONValue()) };
    }

    AnsweredRenderer renderer;
    NoPickers pickers;
    NoApps apps;
    NoPlaces places;
    FakeDesktopSession session;
    HiddenElements hidden;
    ThumbnailFiles files;
    WidgetThumbnails thumbnails;
    std::vector<AIRequest> aiRequests;
};

} // namespace zembrio::testing
