// The kept answers and the one open question per source.
#include "App/ConsentStore.h"

#include "Support/DocumentFile.h"
#include "Support/Log.h"

#include <array>
#include <system_error>
#include <utility>

namespace zembrio {

namespace {

// Loading looks up just these sources, while toJson writes whatever the map holds. A new source
// left out here would be saved and then forgotten at the next start.
constexpr std::array allSources { ConsentSource::Photos, ConsentSource::Calendar, ConsentSource::Reminders,
    ConsentSource::ScreenCapture };

// These two words are the document's format. If either changes, answers already on disk stop
// matching and their sources count as not determined.
constexpr const char* grantedText = "granted";
constexpr const char* deniedText = "denied";

} // namespace

ConsentStore::ConsentStore(MainQueue& queue, std::filesystem::path file, ConsentPrompt& prompt)
    : m_queue(queue)
    , m_file(std::move(file))
    , m_prompt(prompt)
{
    load();
}

std::map<ConsentSource, ConsentState> ConsentStore::answersFromJson(const Json& document)
{
    std::map<ConsentSource, ConsentState> answers;
    if (!document.is_object())
        return answers;
    for (ConsentSource source : allSources) {
        auto found = document.find(std::string(rawValue(source)));
        if (found == document.end() || !found->is_string())
            continue;
        const auto& text = found->get_ref<const std::string&>();
        if (text == grantedText)
            answers[source] = ConsentState::Granted;
        else if (text == deniedText)
            answers[source] = ConsentState::Denied;
    }
    return answers;
}

Json ConsentStore::toJson(const std::map<ConsentSource, ConsentState>& answers)
{
    Json document = Json::object();
    for (const auto& [source, state] : answers) {
        if (state != ConsentState::NotDetermined)
            document[std::string(rawValue(source))]
                = state == ConsentState::Granted ? grantedText : deniedText;
    }
    return document;
}

void ConsentStore::load()
{
    // With an empty path the store works from memory alone; save() makes the same check.
    if (m_file.empty())
        return;
    removeStaleTemporaries(m_file);
    std::error_code error;
    // A size that can't be had, as for a file that isn't there, still goes to readDocument, which
    // decides the state. Only a known size over the limit, say 20000 bytes against 16384, is
    // refused unread.
    auto size = std::filesystem::file_size(m_file, error);
    DocumentRead read;
    if (error)
        read = readDocument(m_file);
    else if (size <= maximumDocumentSize)
        read = readDocument(m_file);
    else
        read.state = DocumentState::Unreadable;
    if (read.state == DocumentState::Unreadable) {
        // Kept for a person to look at; the next answer starts a new document.
        (void)setAsideUnreadable(m_file);
        return;
    }
    if (read.loaded())
        m_states = answersFromJson(read.value);
}

void ConsentStore::save()
{
    if (m_file.empty())
        return;
    if (auto saved = writeDocument(m_file, toJson(m_states)); !saved)
        logLine("couldn't keep the privacy answers: ", saved.error());
}

ConsentState ConsentStore::state(ConsentSource source) const
{
    auto found = m_states.find(source);
    return found == m_states.end() ? ConsentState::NotDetermined : found->second;
}

void ConsentStore::request(const Request& request, std::function<void(ConsentState)> done)
{
    ConsentState kept = state(request.source);
    if (kept != ConsentState::NotDetermined) {
        // Posted so that `done` never runs inside request(). It delivers the answer as it was at
        // the call, even if a reset comes before the queue gets to it.
        m_queue.post([done = std::move(done), kept] { done(kept); });
        return;
    }
    // Only the request that creates the entry opens a question. A second widget asking for photos
    // meanwhile joins the list and gets the same answer, though the question shown names the
    // first.
    auto [waiting, first] = m_waiting.try_emplace(request.source);
    waiting->second.push_back(std::move(done));
    if (!first)
        return;
    // The store may be gone when the prompt answers, or between that and the posted task, so the
    // handle is checked both times.
    m_prompt.ask(
        request, [self = m_weakFactory.handle(), source = request.source](ConsentPrompt::Answer answer) {
            // Never inside the call that asked, whatever the prompt does.
            if (auto* store = self.get())
                store->m_queue.post([self, source, answer] {
                    if (auto* store = self.get())
                        store->answered(source, answer);
                });
        });
}

void ConsentStore::answered(ConsentSource source, ConsentPrompt::Answer answer)
{
    if (answer != ConsentPrompt::Answer::Dismissed) {
        m_states[source]
            = answer == ConsentPrompt::Answer::Allow ? ConsentState::Granted : ConsentState::Denied;
        save();
    }
    // The list is taken out before any callback runs. A callback that requests the same source
    // again after a dismissal then opens a new question instead of growing the vector being
    // walked.
    auto waiting = m_waiting.extract(source);
    // Read before the signal, so every waiting request gets the same state even if an observer
    // resets the source.
    ConsentState now = state(source);
    if (answer != ConsentPrompt::Answer::Dismissed)
        changed.emit(source);
    if (waiting) {
        for (auto& done : waiting.mapped())
            done(now);
    }
}

void ConsentStore::reset(ConsentSource source)
{
    // Without a kept answer there is nothing to save or announce. An open question is untouched,
    // and its answer will still be kept.
    if (!m_states.erase(source))
        return;
    save();
    changed.emit(source);
}

} // namespace zembrio
