// Our web-process extension: installs in every frame the page's one posting function,
// window.__zembrioPost(jsonText), which sends the message to the page host as a WebKit user message tagged
// with WebKit's own identity of the posting frame, and settles the page's promise with the reply.
//
// A function tells nothing about who calls it: a same-origin frame (srcdoc, blob, the app's own addresses)
// reaches its parent's window and may call the parent's function, which then posts as the parent. So each
// frame's function is handed over once, to the first code that reads window.__zembrioPost; in the runtime
// page that is the runtime itself, before any widget code runs or any embedded frame exists. Every later
// read, from any frame, gets a function that refuses at once and sends nothing.
#include "Support/GLibPtr.h"

#include <memory>
#include <string>
#include <webkit2/webkit-web-extension.h>

namespace {

using zembrio::GObjectPtr;
using zembrio::GUniqueOutPtr;

// The names the page host listens for and answers with.
constexpr const char* postMessageName = "zembrio.post";
constexpr const char* replyMessageName = "zembrio.reply";
constexpr const char* functionName = "__zembrioPost";
// The page host's answer to a frame it does not trust, given here to calls that may not post at all.
constexpr const char* refusedText = "Not available here";

// The page and frame a frame's posting function posts for. Weak, so that the function, which lives in the
// frame's own window object, keeps neither alive.
class FrameLink {
public:
    FrameLink(WebKitWebPage* page, WebKitFrame* frame)
    {
        g_weak_ref_init(&m_page, page);
        g_weak_ref_init(&m_frame, frame);
    }
    ~FrameLink()
    {
        g_weak_ref_clear(&m_page);
        g_weak_ref_clear(&m_frame);
    }
    FrameLink(const FrameLink&) = delete;
    FrameLink& operator=(const FrameLink&) = delete;

    GObjectPtr<WebKitWebPage> page()
    {
        return GObjectPtr<WebKitWebPage>::adopt(WEBKIT_WEB_PAGE(g_weak_ref_get(&m_page)));
    }
    GObjectPtr<WebKitFrame> frame()
    {
        return GObjectPtr<WebKitFrame>::adopt(WEBKIT_FRAME(g_weak_ref_get(&m_frame)));
    }

private:
    GWeakRef m_page;
    GWeakRef m_frame;
};

void destroyFrameLink(gpointer link)
{
    std::unique_ptr<FrameLink> owned(static_cast<FrameLink*>(link));
}

// One message on its way: the two functions that settle the page's promise.
struct PendingPost {
    GObjectPtr<JSCValue> resolve;
    GObjectPtr<JSCValue> reject;

    void settle(JSCValue* function, JSCValue* argument)
    {
        auto ignored = GObjectPtr<JSCValue>::adopt(argument
                ? jsc_value_function_call(function, JSC_TYPE_VALUE, argument, G_TYPE_NONE)
                : jsc_value_function_call(function, G_TYPE_NONE));
    }
    void fail(const char* text)
    {
        auto reason
            = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(reject.get()), text));
        settle(reject.get(), reason.get());
    }
};

// What the promise's executor needs to send the message.
struct PostRequest {
    FrameLink& link;
    const char* body;
};

void replied(GObject* page, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingPost> pending(static_cast<PendingPost*>(data));
    GUniqueOutPtr<GError> error;
    auto reply = GObjectPtr<WebKitUserMessage>::adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, error.out()));
    if (error) {
        pending->fail(error->message);
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply.get());
    if (g_strcmp0(webkit_user_message_get_name(reply.get()), replyMessageName) != 0 || !parameters
        || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(msms)"))) {
        pending->settle(pending->resolve.get(), nullptr);
        return;
    }
    const char* valueText = nullptr;
    const char* errorText = nullptr;
    g_variant_get(parameters, "(m&sm&s)", &valueText, &errorText);
    if (errorText) {
        pending->fail(errorText);
        return;
    }
    if (!valueText) {
        pending->settle(pending->resolve.get(), nullptr); // no value: undefined
        return;
    }
    auto value = GObjectPtr<JSCValue>::adopt(
        jsc_value_new_from_json(jsc_value_get_context(pending->resolve.get()), valueText));
    pending->settle(pending->resolve.get(), value.get());
}

void sendPost(JSCValue* resolve, JSCValue* reject, gpointer data)
{
    auto& request = *static_cast<PostRequest*>(data);
    auto pending = std::make_unique<PendingPost>(
        PendingPost { GObjectPtr<JSCValue>::retain(resolve), GObjectPtr<JSCValue>::retain(reject) });
    GObjectPtr<WebKitWebPage> page = request.link.page();
    GObjectPtr<WebKitFrame> frame = request.link.frame();
    if (!page || !frame) {
        pending->fail("This page is gone.");
        return;
    }
    const char* frameURL = webkit_frame_get_uri(frame.get());
    GVariant* parameters = g_variant_new(
        "(sbs)", request.body, webkit_frame_is_main_frame(frame.get()), frameURL ? frameURL : "");
    webkit_web_page_send_message_to_view(page.get(), webkit_user_message_new(postMessageName, parameters),
        nullptr, replied, pending.release());
}

// window.__zembrioPost(jsonText): returns a promise that settles with the reply.
JSCValue* post(const char* jsonText, gpointer link)
{
    PostRequest request { *static_cast<FrameLink*>(link), jsonText ? jsonText : "" };
    return jsc_value_new_promise(jsc_context_get_current(), sendPost, &request);
}

void sendRefusal(JSCValue* resolve, JSCValue* reject, gpointer)
{
    PendingPost { GObjectPtr<JSCValue>::retain(resolve), GObjectPtr<JSCValue>::retain(reject) }.fail(
        refusedText);
}

// What every read after the first gets: its promise rejects without looking at the arguments.
JSCValue* refuse(gpointer)
{
    return jsc_value_new_promise(jsc_context_get_current(), sendRefusal, nullptr);
}

// The read-once property that hands out one frame's posting function.
class Handover {
public:
    Handover(WebKitWebPage* page, WebKitFrame* frame)
        : m_link(std::make_unique<FrameLink>(page, frame))
    {
    }

    JSCValue* read()
    {
        JSCContext* context = jsc_context_get_current();
        if (!m_link)
            return jsc_value_new_function(
                context, functionName, G_CALLBACK(refuse), nullptr, nullptr, JSC_TYPE_VALUE, 0);
        return jsc_value_new_function(context, functionName, G_CALLBACK(post), m_link.release(),
            destroyFrameLink, JSC_TYPE_VALUE, 1, G_TYPE_STRING);
    }

private:
    std::unique_ptr<FrameLink> m_link; // until the function is handed over
};

JSCValue* readPostingFunction(gpointer handover)
{
    return static_cast<Handover*>(handover)->read();
}

void destroyHandover(gpointer handover)
{
    std::unique_ptr<Handover> owned(static_cast<Handover*>(handover));
}

void installPostingFunction(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    auto window = GObjectPtr<JSCValue>::adopt(jsc_context_get_global_object(context.get()));
    // Neither configurable nor enumerable, and without a setter: the page can neither replace the property
    // nor make anything read it by walking the window.
    jsc_value_object_define_property_accessor(window.get(), functionName,
        static_cast<JSCValuePropertyFlags>(0), JSC_TYPE_VALUE, G_CALLBACK(readPostingFunction), nullptr,
        new Handover(page, frame), destroyHandover);
}

} // namespace

// The connection lasts as long as the web process, like the page world it listens to.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*)
{
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
        G_CALLBACK(installPostingFunction), nullptr);
}
