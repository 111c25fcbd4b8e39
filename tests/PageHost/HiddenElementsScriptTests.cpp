// The hidden-elements page script in the real web engine: installed as a live web page's user script in the
// "Zembrio" script world, it hides what the rules name on the page's site, follows later maps at once and
// keeps its style element through head replacements.
#include "Desktop/HiddenElements.h"

#include "Desktop/SiteKeyCases.h"
#include "Support/GLibPtr.h"
#include "TestPage.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace zembrio::testing {
namespace {

const std::string hide = " { display: none !important; }";

// A page laid out so that each test can ask which of its elements are shown.
const std::string targetPage = R"(<!doctype html><html><head><title>Page</title></head><body>
    <div class="banner">banner</div><div class="sidebar">sidebar</div><div class="content">content</div>
    <script>window.pageSees = typeof window.__zembrioHide;</script></body></html>)";

// The value, or the failure's text where a test expects a value.
Json valueOf(const Result<Json>& result)
{
    return result ? *result : Json("failed: " + result.error());
}

// One web view, as a live web page of a widget has it: an ephemeral context, one user content manager, and
// the page script installed at document start in the main frame, in the script world.
class LiveWebPage {
public:
    LiveWebPage()
        : m_context(GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral()))
        , m_content(GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new()))
    {
        auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
        webkit_settings_set_hardware_acceleration_policy(
            settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        m_view = GObjectPtr<WebKitWebView>::adopt(
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                "user-content-manager", m_content.get(), "settings", settings.get(), nullptr)));
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 800, 600);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view.get()));
        gtk_widget_show_all(m_window);
        m_loadConnection = SignalConnection(m_view.get(), "load-changed", G_CALLBACK(loadChanged), this);
    }
    ~LiveWebPage()
    {
        m_loadConnection.disconnect();
        gtk_widget_destroy(m_window);
    }
    LiveWebPage(const LiveWebPage&) = delete;
    LiveWebPage& operator=(const LiveWebPage&) = delete;

    // Installs the page script built from the map in place of the last one and loads the page as if it
    // came from http://<host>/.
    bool load(const std::string& host, const HiddenElements::Stylesheets& sheets,
        const std::string& html = targetPage)
    {
        webkit_user_content_manager_remove_all_scripts(m_content.get());
        auto source = HiddenElements::applyScript(sheets);
        std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
            webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, HiddenElements::worldName, nullptr, nullptr),
            webkit_user_script_unref);
        webkit_user_content_manager_add_script(m_content.get(), script.get());
        int before = m_finishedLoads;
        webkit_web_view_load_html(m_view.get(), html.c_str(), ("http://" + host + "/").c_str());
        return waitUntil([&] { return m_finishedLoads > before; });
    }

    // Runs the body of an async function in the page's own world, or in the script world, and gives its
    // value as JSON.
    Result<Json> run(const std::string& body, const char* world = nullptr)
    {
        struct Answer {
            std::optional<Result<Json>> value;
        };
        auto answer = std::make_unique<Answer>();
        webkit_web_view_call_async_javascript_function(
            m_view.get(), body.c_str(), -1, nullptr, world, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto& answer = *static_cast<Answer*>(data);
                GError* error = nullptr;
                auto value
                    = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(view), result, &error));
                if (error) {
                    answer.value = failure(std::string(error->message));
                    g_error_free(error);
                    return;
                }
                std::unique_ptr<char, decltype(&g_free)> json(
                    value ? jsc_value_to_json(value.get(), 0) : nullptr, g_free);
                answer.value = json ? parseJson(json.get()).value_or(Json()) : Json();
            },
            answer.get());
        if (!waitUntil([&] { return answer->value.has_value(); }))
            return failure("The script was never answered.");
        return std::move(*answer->value);
    }

    // What the page shows: for each class of targetPage, whether its element is hidden, and the style
    // element's text and parent ("none" when there is no such element).
    Json state()
    {
        auto value = run(R"(
            const hidden = {};
            for (const name of ["banner", "sidebar", "content"]) {
              const element = document.querySelector("." + name);
              hidden[name] = element !== null && getComputedStyle(element).display === "none";
            }
            const style = document.getElementById("zembrio-hidden");
            return { hidden, css: style ? style.textContent : null,
                     parent: style ? style.parentNode.nodeName.toLowerCase() : "none",
                     styles: document.querySelectorAll("#zembrio-hidden").length };)");
        return valueOf(value);
    }

    // Hands the page a new map the way the web-page layer does after a change of the rules.
    Result<Json> hide(const HiddenElements::Stylesheets& sheets)
    {
        Json map = Json::object();
        for (const auto& [site, css] : sheets)
            map[site] = css;
        return run("window.__zembrioHide?.(" + compactJson(map) + ");", HiddenElements::worldName);
    }

private:
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer page)
    {
        if (event == WEBKIT_LOAD_FINISHED)
            ++static_cast<LiveWebPage*>(page)->m_finishedLoads;
    }

    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<WebKitWebView> m_view;
    GtkWidget* m_window { nullptr };
    SignalConnection m_loadConnection;
    int m_finishedLoads { 0 };
};

class HiddenElementsScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_page = std::make_unique<LiveWebPage>(); }
    static void TearDownTestSuite() { s_page.reset(); }

    static Json hidden(bool banner, bool sidebar, bool content)
    {
        return { { "banner", banner }, { "sidebar", sidebar }, { "content", content } };
    }

    TemporaryFolder m_folder;
    NotificationCenter m_notifications;
    HiddenElements m_store { m_folder.path() / "hidden-elements.json", { m_notifications } };
    static std::unique_ptr<LiveWebPage> s_page;
};

std::unique_ptr<LiveWebPage> HiddenElementsScriptTest::s_page;

// A rule saved for the site key the store makes of a host applies to the page of that host.
TEST_F(HiddenElementsScriptTest, PageFindsItsEntryUnderTheStoresSiteKey)
{
    for (const auto& item : siteKeyCases()) {
        if (!item.host || item.host->empty())
            continue; // a page served over http always has a host
        auto key = HiddenElements::site(*item.host);
        ASSERT_TRUE(key);
        ASSERT_TRUE(s_page->load(
            *item.host, { { *key, ".banner" + hide }, { "elsewhere.test", ".sidebar" + hide } }));
        EXPECT_EQ(s_page->state()["hidden"], hidden(true, false, false)) << *item.host;
    }

    // Neither the host itself nor the key with only its first prefix taken off is the page's key.
    ASSERT_TRUE(s_page->load("www.m.example.test",
        { { "www.m.example.test", ".banner" + hide }, { "m.example.test", ".sidebar" + hide } }));
    EXPECT_EQ(s_page->state()["hidden"], hidden(false, false, false));
}

TEST_F(HiddenElementsScriptTest, RulesOfTheCopyHideTheirElementsAndLaterMapsApplyAtOnce)
{
    auto banner = m_store.add(".banner", "Banner", "example.test", std::nullopt);
    m_store.add("p:no-such-pseudo-class", "Rejected by the parser", "example.test", "copy-a");
    m_store.add(".sidebar", "Sidebar", "example.test", "copy-a");
    m_store.add(".content", "Content", "example.test", "copy-b");

    ASSERT_TRUE(s_page->load("www.example.test", m_store.stylesheets("copy-a")));
    auto state = s_page->state();
    EXPECT_EQ(state["hidden"], hidden(true, true, false));
    EXPECT_EQ(state["css"], ".banner" + hide + "\np:no-such-pseudo-class" + hide + "\n.sidebar" + hide);
    EXPECT_EQ(state["styles"], 1);

    // Switching a rule off takes its line away from the page without a reload.
    m_store.setEnabled(false, banner.id, "example.test");
    ASSERT_TRUE(s_page->hide(m_store.stylesheets("copy-a")));
    state = s_page->state();
    EXPECT_EQ(state["hidden"], hidden(false, true, false));
    EXPECT_EQ(state["css"], "p:no-such-pseudo-class" + hide + "\n.sidebar" + hide);

    // Without an entry for the site the style element goes.
    m_store.reset("example.test", "copy-a");
    ASSERT_TRUE(s_page->hide(m_store.stylesheets("copy-a")));
    state = s_page->state();
    EXPECT_EQ(state["hidden"], hidden(false, false, false));
    EXPECT_EQ(state["parent"], "none");
}

TEST_F(HiddenElementsScriptTest, PageWithoutAnEntryGetsNoStyleElement)
{
    m_store.add(".banner", "Banner", "example.test", "copy-b");
    ASSERT_TRUE(s_page->load("example.test", m_store.stylesheets("copy-a")));
    auto state = s_page->state();
    EXPECT_EQ(state["hidden"], hidden(false, false, false));
    EXPECT_EQ(state["parent"], "none");
}

// At document start there is no head yet: the element goes to the document element and stays there.
TEST_F(HiddenElementsScriptTest, StyleElementMadeBeforeTheHeadStaysInTheDocumentElement)
{
    ASSERT_TRUE(s_page->load("example.test", { { "example.test", ".banner" + hide } }));
    auto state = s_page->state();
    EXPECT_EQ(state["parent"], "html");
    EXPECT_EQ(state["hidden"], hidden(true, false, false));
    EXPECT_EQ(valueOf(s_page->run("return document.head?.parentNode === document.documentElement;")), true);

    ASSERT_TRUE(s_page->hide({ { "example.test", ".sidebar" + hide } }));
    EXPECT_EQ(s_page->state()["hidden"], hidden(false, true, false));
}

TEST_F(HiddenElementsScriptTest, ReplacedHeadGetsTheStyleElementBack)
{
    ASSERT_TRUE(s_page->load("example.test", { { "example.test", ".banner" + hide } }));
    // Move the element into the head first, as a page that rebuilds its head finds it there.
    ASSERT_TRUE(s_page->run(R"(document.head.appendChild(document.getElementById("zembrio-hidden"));
        document.documentElement.replaceChild(document.createElement("head"), document.head);)"));
    auto state = s_page->state();
    EXPECT_EQ(state["parent"], "head");
    EXPECT_EQ(state["styles"], 1);
    EXPECT_EQ(state["hidden"], hidden(true, false, false));
}

// The page's own scripts neither see the page function nor reach it by defining their own.
TEST_F(HiddenElementsScriptTest, PageFunctionLivesOnlyInTheScriptWorld)
{
    ASSERT_TRUE(s_page->load("example.test", { { "example.test", ".banner" + hide } }));
    EXPECT_EQ(valueOf(s_page->run("return window.pageSees;")), "undefined");
    EXPECT_EQ(
        valueOf(s_page->run("return typeof window.__zembrioHide;", HiddenElements::worldName)), "function");

    ASSERT_TRUE(s_page->run("window.__zembrioHide = () => {};"));
    ASSERT_TRUE(s_page->hide({ { "example.test", ".content" + hide } }));
    EXPECT_EQ(s_page->state()["hidden"], hidden(false, false, true));
}

} // namespace
} // namespace zembrio::testing
