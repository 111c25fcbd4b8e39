// Our web-process extension: installs in every frame the page's one posting function,
// window.__zembrioPost(jsonText), which sends the message to the page host as a WebKit user message tagged
// with WebKit's own identity of the posting frame, and settles the page's promise with the reply.
//
// A function tells nothing about who calls it: a same-origin frame (srcdoc, blob, the app's own addresses)
// reaches its parent's window and may call the parent's function, which then posts as the parent. So each
// frame's function is handed over once, to the first code that reads window.__zembrioPost; in the runtime
// page that is the runtime itself, before any widget code runs or any embedded frame exists. Every later
// read, from any frame, gets a function that refuses at once and sends nothing.
//
// The other way, the page host delivers data to the page: a "zembrio.deliver" message names a function of
// the runtime's namespace by its dotted path and carries its one argument as JSON text, which the engine
// reads into a value; the function is called in the main frame's own world. Nothing is compiled, and the
// path is only ever walked, never evaluated. A "zembrio.ping" is answered at once: only a web process whose
// main thread runs can answer it, so a page stuck in its script cannot.
#include "Support/GLibPtr.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <webkit2/webkit-web-extension.h>

namespace {

using zembrio::GObjectPtr;
using zembrio::GUniqueOutPtr;
using zembrio::GUniquePtr;

// The names the page host listens for and answers with.
constexpr const char* postMessageName = "zembrio.post";
constexpr const char* replyMessageName = "zembrio.reply";
constexpr const char* functionName = "__zembrioPost";
// The page host's answer to a frame it does not trust, given here to calls that may not post at all.
constexpr const char* refusedText = "Not available here";

constexpr const char* deliverMessageName = "zembrio.deliver";
constexpr const char* pingMessageName = "zembrio.ping";
// Deliveries go to functions of this namespace of the page's window only.
constexpr std::string_view deliveryNamespace = "zembrio";
constexpr const char* pageScheme = "zembrio";
// The page's data naming its main frame, which our script-world handler keeps up to date.
constexpr const char* mainFrameKey = "zembrio-main-frame";
// Far beyond one second's payloads of every source, which take a few kilobytes.
constexpr gsize maximumDeliveryBytes = 4 * 1024 * 1024;
constexpr std::size_t maximumPathLength = 128;
constexpr int maximumPathNames = 8;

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
    if (webkit_frame_is_main_frame(frame))
        g_object_set_data_full(G_OBJECT(page), mainFrameKey, new FrameLink(page, frame), destroyFrameLink);
    auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    auto window = GObjectPtr<JSCValue>::adopt(jsc_context_get_global_object(context.get()));
    // Neither configurable nor enumerable, and without a setter: the page can neither replace the property
    // nor make anything read it by walking the window.
    jsc_value_object_define_property_accessor(window.get(), functionName,
        static_cast<JSCValuePropertyFlags>(0), JSC_TYPE_VALUE, G_CALLBACK(readPostingFunction), nullptr,
        new Handover(page, frame), destroyHandover);
}

// A script name of the plain kind (ASCII letters, digits, "_" and "$", not starting with a digit), and none
// of the names that lead from any object to the engine's function maker.
bool isPlainName(std::string_view name)
{
    if (name.empty() || name == "constructor" || name == "prototype" || name == "__proto__")
        return false;
    for (std::size_t index = 0; index < name.size(); ++index) {
        char c = name[index];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && !(index > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// The names of a path "zembrio.a.b": at least one below the namespace, each plain. Empty when it is none.
std::vector<std::string> pathNames(std::string_view path)
{
    std::vector<std::string> names;
    if (path.size() > maximumPathLength)
        return {};
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        std::string_view name = path.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!isPlainName(name) || static_cast<int>(names.size()) == maximumPathNames)
            return {};
        names.emplace_back(name);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (names.size() < 2 || names.front() != deliveryNamespace)
        return {};
    return names;
}

// The pending exception's text, cleared so that it is reported once.
std::string takeException(JSCContext* context)
{
    JSCException* exception = jsc_context_get_exception(context);
    std::string text = exception && jsc_exception_get_message(exception)
        ? jsc_exception_get_message(exception)
        : "The function failed.";
    jsc_context_clear_exception(context);
    return text;
}

// Calls the function at the path with the argument read from the JSON text; the failure's text, or nothing.
std::optional<std::string> deliver(WebKitWebPage* page, const char* path, const char* jsonText, gsize length)
{
    if (length > maximumDeliveryBytes)
        return "The delivery is too large.";
    std::vector<std::string> names = pathNames(path);
    if (names.empty())
        return "The delivery names no function of the runtime.";
    auto* mainFrame = static_cast<FrameLink*>(g_object_get_data(G_OBJECT(page), mainFrameKey));
    GObjectPtr<WebKitFrame> frame = mainFrame ? mainFrame->frame() : GObjectPtr<WebKitFrame>();
    const char* frameURL = frame ? webkit_frame_get_uri(frame.get()) : nullptr;
    const char* scheme = frameURL ? g_uri_peek_scheme(frameURL) : nullptr;
    if (!scheme || g_strcmp0(scheme, pageScheme) != 0)
        return "The page takes no deliveries.";

    auto context = GObjectPtr<JSCContext>::adopt(
        webkit_frame_get_js_context_for_script_world(frame.get(), webkit_script_world_get_default()));
    jsc_context_clear_exception(context.get());
    auto function = GObjectPtr<JSCValue>::adopt(jsc_context_get_global_object(context.get()));
    for (const std::string& name : names) {
        if (!jsc_value_is_object(function.get()))
            return "The delivery names no function of the runtime.";
        function = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(function.get(), name.c_str()));
        if (jsc_context_get_exception(context.get()))
            return takeException(context.get());
    }
    if (!jsc_value_is_function(function.get()))
        return "The delivery names no function of the runtime.";

    auto argument = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context.get(), jsonText));
    if (!argument || jsc_context_get_exception(context.get())) {
        jsc_context_clear_exception(context.get());
        return "The delivery's argument is not JSON.";
    }
    // Called without a receiver, as a callback is: the path is walked once, so a getter on it runs once.
    auto ignored = GObjectPtr<JSCValue>::adopt(
        jsc_value_function_call(function.get(), JSC_TYPE_VALUE, argument.get(), G_TYPE_NONE));
    if (jsc_context_get_exception(context.get()))
        return takeException(context.get());
    return std::nullopt;
}

void reply(WebKitUserMessage* message, const char* errorText)
{
    webkit_user_message_send_reply(
        message, webkit_user_message_new(replyMessageName, g_variant_new("(msms)", nullptr, errorText)));
}

gboolean receiveMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, pingMessageName) == 0) {
        reply(message, nullptr);
        return TRUE;
    }
    if (g_strcmp0(name, deliverMessageName) != 0)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
        reply(message, "The delivery is malformed.");
        return TRUE;
    }
    GUniquePtr<GVariant> path(g_variant_get_child_value(parameters, 0));
    GUniquePtr<GVariant> argument(g_variant_get_child_value(parameters, 1));
    gsize length = 0;
    const char* jsonText = g_variant_get_string(argument.get(), &length);
    std::optional<std::string> failed
        = deliver(page, g_variant_get_string(path.get(), nullptr), jsonText, length);
    reply(message, failed ? failed->c_str() : nullptr);
    return TRUE;
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(receiveMessage), nullptr);
}

} // namespace

// The connections last as long as the web process, like the page world and the pages they listen to.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
        G_CALLBACK(installPostingFunction), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
