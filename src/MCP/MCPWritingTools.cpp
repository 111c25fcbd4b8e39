// The writing tools: saving a new agent-made widget, rewriting one, the approval asked before such a widget
// goes on the desktop, and putting a copy there.
#include "MCP/MCPToolHost.h"

#include "App/AlertPresenter.h"
#include "Gallery/WidgetImport.h"
#include "MCP/AIWidgetsFolder.h"
#include "MCP/MCPPreviews.h"
#include "MCP/WidgetApproval.h"
#include "Support/DocumentFile.h"
#include "Widgets/WidgetStore.h"

#include <system_error>

namespace zembrio {

// Every way out answers through done: the failures call it at once, and on success it is moved
// into preview, which answers when the render is finished.
void MCPToolHost::createWidget(const std::string& name, const std::string& text, Done done)
{
    auto& store = m_services.store;
    // From here on the extracted code is what is checked and saved, not the text as the agent sent
    // it.
    auto code = WidgetImport::extractCode(text);
    if (!WidgetImport::looksLikeWidget(code))
        return done(
            MCPToolResult::error(std::string(WidgetImport::notAWidget) + " Read read_docs for the format."));
    // The folder is chosen by add, and the function given to it only fills that folder. The result
    // has three outcomes: an error, success without a widget when the files were written but the
    // store does not find it, and the widget itself.
    auto made
        = AIWidgetsFolder::add(store, name, "index.jsx", [&](const std::filesystem::path& folder) -> Status {
              // With an error code the call reports a failure without throwing, so it can be
              // handed back as a Status. A folder that exists already is no error.
              std::error_code error;
              std::filesystem::create_directories(folder, error);
              if (error)
                  return failure(error.message());
              return writeFileAtomically(folder / "index.jsx", code);
          });
    if (!made)
        return done(MCPToolResult::error("Couldn't save the widget: " + made.error()));
    auto found = made.value();
    if (!found)
        return done(MCPToolResult::error("Saved, but Zembrio couldn't find it."));
    auto id = found->id;
    preview(
        *found, std::nullopt, "Created " + id + " (not on the desktop yet).", std::nullopt, std::move(done));
}

void MCPToolHost::updateWidget(const Widget& widget, const std::string& text, Done done)
{
    auto& store = m_services.store;
    auto code = WidgetImport::extractCode(text);
    if (!WidgetImport::looksLikeWidget(code))
        return done(MCPToolResult::error(WidgetImport::notAWidget));
    // The old code has to be read before the write, since afterwards the file holds the new code
    // and there would be nothing left to compare.
    auto before = readCode(widget);
    if (auto written = writeFileAtomically(store.root(widget) / widget.relativePath, code); !written)
        return done(MCPToolResult::error(written.error()));
    auto intro = "Updated " + widget.id + ".";
    // This comes after the successful write, so a failed one leaves the copies on the desktop. The
    // sentence brings its own leading space, and is empty when no copy was switched off.
    if (auto withdrawal = WidgetApproval::withdrawUntilApproved(store, widget, before, code))
        intro += withdrawal->sentence();
    preview(widget, std::nullopt, intro, std::nullopt, std::move(done));
}

// Community widgets pass without a question, and so does code for which WidgetApproval finds
// nothing to ask.
void MCPToolHost::approveShell(
    const Widget& widget, const std::optional<std::string>& givenCode, std::function<void(bool)> done)
{
    if (widget.source == Widget::Source::Community)
        return done(true);
    auto code = givenCode.value_or(readCode(widget));
    auto question = WidgetApproval::question(code);
    if (question == WidgetApproval::Question::None)
        return done(true);
    // The render may finish after this call has returned or the host is gone, so the function
    // holds copies of the widget and code and only a weak handle to the host.
    auto ask = [self = m_weakFactory.handle(), widget, code, done](const std::vector<std::string>& commands) {
        auto* host = self.get();
        if (!host)
            return;
        auto alert = WidgetApproval::alert(host->m_services.store.displayName(widget), code, commands);
        auto* alerts = host->m_services.alerts;
        // Without an alert there is nothing to ask and the answer is yes; with an alert but no
        // presenter, nobody can be asked and the answer is no.
        if (!alert || !alerts)
            return done(!alert);
        alerts->activateApp();
        // A nested main loop: the pages and the other connections are served while the user decides.
        done(alerts->runModal(*alert) == 0);
    };
    // A render is needed only to learn which commands the widget tries to run. It works on the
    // widget, not on code passed in, so with given code, or for an access question, the question
    // is asked without a command list.
    if (question == WidgetApproval::Question::Commands && !givenCode)
        return renderPlain(widget, [ask](WidgetPreview preview) { ask(preview.attemptedCommands); });
    ask({});
}

void MCPToolHost::addToDesktop(const Widget& widget, const std::string& copyID, Done done)
{
    // The name is looked up now because the callback keeps the name and the copy's id, not the
    // widget, whose reference may have ended by the time the user answers.
    auto name = m_services.store.displayName(widget);
    approveShell(widget, std::nullopt,
        [self = m_weakFactory.handle(), name, copyID, done = std::move(done)](bool approved) {
            auto* host = self.get();
            if (!host)
                return;
            if (!approved)
                return done(MCPToolResult::error("The user declined to add " + name
                    + " because it runs shell commands. Consider using the useSystem data API instead."));
            host->m_services.store.updatePrefs(copyID, [](WidgetPrefs& prefs) { prefs.enabled = true; });
            done({ name
                + " is on the desktop. The user can drag it anywhere, and right-click it to edit its "
                  "settings." });
        });
}

} // namespace zembrio
