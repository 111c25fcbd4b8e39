// ConsentStore on real files: the answers kept across a restart, the tolerant and bounded read, one question
// per source while it is open, and answers that come on the main loop.
#include "App/ConsentStore.h"

#include "Platform/Testing/VirtualMainQueue.h"
#include "Support/DocumentFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// The user, as the test plays them: every question is kept until the test answers it.
class ScriptedPrompt final : public ConsentPrompt {
public:
    // Nothing is answered inside the call. A test can thus look at the store while a question is
    // open, or make a second request meanwhile.
    void ask(const Consent::Request& request, std::function<void(Answer)> answered) override
    {
        questions.push_back(request);
        m_open.push_back(std::move(answered));
    }
    // Answers the oldest open question.
    void answer(Answer answer)
    {
        // A failure here ends just this helper, not the test that called it, but it keeps front()
        // off an empty list.
        ASSERT_FALSE(m_open.empty());
        // The callback is taken out of the list before it runs, so if it leads to another ask(),
        // that one can append without disturbing the entry in use.
        auto answered = std::move(m_open.front());
        m_open.erase(m_open.begin());
        answered(answer);
    }
    std::size_t open() const { return m_open.size(); }

    // Entries stay after they are answered, so the size counts the questions ever asked and shows
    // when the store didn't ask.
    std::vector<Consent::Request> questions;

private:
    std::vector<std::function<void(Answer)>> m_open;
};

void writeText(const fs::path& file, const std::string& text)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a store
    // made next reads the whole text.
    std::ofstream(file, std::ios::binary) << text;
}

class ConsentStoreTest : public ::testing::Test {
protected:
    fs::path file() const { return folder.path() / ConsentStore::documentName; }
    // Every store made here shares one file, queue and prompt. Making a second one after the first
    // is gone is how the tests play a restart.
    std::unique_ptr<ConsentStore> make() { return std::make_unique<ConsentStore>(queue, file(), prompt); }

    TemporaryFolder folder;
    VirtualMainQueue queue;
    ScriptedPrompt prompt;
};

TEST_F(ConsentStoreTest, IsNotDeterminedBeforeAnAnswerAndKeepsTheAnswerAcrossARestart)
{
    auto store = make();
    EXPECT_EQ(store->state(ConsentSource::Photos), ConsentState::NotDetermined);
    std::vector<ConsentState> answers;
    std::vector<ConsentSource> changes;
    // Connected before the first request, so the list holds the changes from the start and in
    // order.
    auto watch = store->changed.connect([&](ConsentSource source) { changes.push_back(source); });
    store->request(
        { ConsentSource::Photos, "Gallery" }, [&](ConsentState state) { answers.push_back(state); });
    // Another source has a question of its own even while the first is open, so the prompt holds
    // two. They are answered oldest first: Photos, then Calendar.
    store->request({ ConsentSource::Calendar, "" }, [&](ConsentState state) { answers.push_back(state); });
    ASSERT_EQ(prompt.questions.size(), 2u);
    EXPECT_EQ(prompt.questions[0].asker, "Gallery");

    prompt.answer(ConsentPrompt::Answer::Allow);
    EXPECT_TRUE(answers.empty()) << "the answer comes on the main loop";
    queue.runPending();
    EXPECT_EQ(answers, std::vector { ConsentState::Granted });
    prompt.answer(ConsentPrompt::Answer::DontAllow);
    queue.runPending();
    EXPECT_EQ(answers, (std::vector { ConsentState::Granted, ConsentState::Denied }));
    EXPECT_EQ(changes, (std::vector { ConsentSource::Photos, ConsentSource::Calendar }));
    // The connection is let go before the store that owns the signal is destroyed.
    watch = {};
    store.reset();

    // A new launch reads the same answers and asks nobody.
    auto restarted = make();
    EXPECT_EQ(restarted->state(ConsentSource::Photos), ConsentState::Granted);
    EXPECT_EQ(restarted->state(ConsentSource::Calendar), ConsentState::Denied);
    EXPECT_EQ(restarted->state(ConsentSource::Reminders), ConsentState::NotDetermined);
    // Empty until the callback runs, which tells "not answered yet" apart from each of the states.
    std::optional<ConsentState> kept;
    restarted->request({ ConsentSource::Calendar, "Agenda" }, [&](ConsentState state) { kept = state; });
    EXPECT_FALSE(kept) << "never inside the call";
    queue.runPending();
    EXPECT_EQ(kept, ConsentState::Denied);
    // Still the two from before the restart: the stored denial answered this request without the
    // prompt.
    EXPECT_EQ(prompt.questions.size(), 2u);
}

TEST_F(ConsentStoreTest, ASecondRequestWhileTheQuestionIsOpenWaitsForTheSameAnswer)
{
    auto store = make();
    std::vector<std::string> answered;
    store->request({ ConsentSource::Reminders, "One" }, [&](ConsentState) { answered.push_back("one"); });
    store->request({ ConsentSource::Reminders, "Two" }, [&](ConsentState state) {
        EXPECT_EQ(state, ConsentState::Granted);
        answered.push_back("two");
    });
    // Both callers want the same source, so there is one question; its single answer then runs
    // both callbacks in the order of the requests.
    EXPECT_EQ(prompt.questions.size(), 1u);
    prompt.answer(ConsentPrompt::Answer::Allow);
    queue.runPending();
    EXPECT_EQ(answered, (std::vector<std::string> { "one", "two" }));
}

TEST_F(ConsentStoreTest, AClosedQuestionKeepsNothingAndTheNextRequestAsksAgain)
{
    auto store = make();
    std::optional<ConsentState> first;
    store->request({ ConsentSource::Photos, "" }, [&](ConsentState state) { first = state; });
    prompt.answer(ConsentPrompt::Answer::Dismissed);
    queue.runPending();
    EXPECT_EQ(first, ConsentState::NotDetermined);
    // Dismissing is not an answer to keep. The caller hears NotDetermined, and not even an empty
    // document is written.
    EXPECT_FALSE(fs::exists(file()));
    // Its callback does nothing because the count below is what matters; the question is left open
    // when the test ends.
    store->request({ ConsentSource::Photos, "" }, [](ConsentState) {});
    EXPECT_EQ(prompt.questions.size(), 2u);
}

TEST_F(ConsentStoreTest, ResetForgetsTheAnswerOnDiskAndAsksAgain)
{
    // Written before the store is made, as an earlier launch would have left it.
    writeText(file(), R"({"photos": "granted", "reminders": "denied"})");
    auto store = make();
    std::vector<ConsentSource> changes;
    auto watch = store->changed.connect([&](ConsentSource source) { changes.push_back(source); });
    store->reset(ConsentSource::Photos);
    store->reset(ConsentSource::Calendar); // nothing to forget: no change
    EXPECT_EQ(changes, std::vector { ConsentSource::Photos });
    // The document is written again at once, without the forgotten source and with the other
    // answer untouched.
    EXPECT_EQ(readDocument(file()).value, Json({ { "reminders", "denied" } }));
    store->request({ ConsentSource::Photos, "" }, [](ConsentState) {});
    EXPECT_EQ(prompt.questions.size(), 1u);
}

TEST_F(ConsentStoreTest, ReadsWhatItCanOfADocumentAndSetsAsideWhatItCannot)
{
    // The last field tells whether the document is gone from its own name once the store has been
    // made.
    struct Case {
        const char* text;
        ConsentState photos;
        ConsentState calendar;
        bool setAside;
    };
    // What decides is whether the text parses. An array is valid JSON, so it stays in place though
    // it holds no answers, while the object without its closing brace and the empty text are set
    // aside. Keys and words match by exact case: "Photos" and "Denied" count for nothing.
    const Case cases[] = {
        { R"({"photos": "granted", "calendar": "denied"})", ConsentState::Granted, ConsentState::Denied,
            false },
        // Unknown keys, unknown words and values of other kinds are skipped.
        { R"({"photos": "yes", "calendar": true, "files": "granted", "reminders": ["denied"]})",
            ConsentState::NotDetermined, ConsentState::NotDetermined, false },
        { R"({"Photos": "granted", "calendar": "Denied"})", ConsentState::NotDetermined,
            ConsentState::NotDetermined, false },
        { R"(["photos", "granted"])", ConsentState::NotDetermined, ConsentState::NotDetermined, false },
        { R"({"photos": "granted")", ConsentState::NotDetermined, ConsentState::NotDetermined, true },
        { "", ConsentState::NotDetermined, ConsentState::NotDetermined, true },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        // A folder for each case, so the count of names below sees the files of this case alone.
        TemporaryFolder place;
        fs::path document = place.path() / ConsentStore::documentName;
        writeText(document, each.text);
        ConsentStore store(queue, document, prompt);
        EXPECT_EQ(store.state(ConsentSource::Photos), each.photos);
        EXPECT_EQ(store.state(ConsentSource::Calendar), each.calendar);
        EXPECT_EQ(fs::exists(document), !each.setAside);
        // One file in both outcomes: the document itself, or the same document under another name.
        // Setting aside must neither delete the user's file nor leave a fresh one beside it.
        EXPECT_EQ(place.names(place.path()).size(), 1u);
    }
}

TEST_F(ConsentStoreTest, AnOversizedDocumentOrAFolderInItsPlaceIsNotRead)
{
    // A valid document padded past the bound.
    writeText(file(),
        R"({"photos": "granted", "pad": ")" + std::string(ConsentStore::maximumDocumentSize, 'x') + "\"}");
    EXPECT_EQ(make()->state(ConsentSource::Photos), ConsentState::NotDetermined);
    // The padding alone is as long as the bound, and the JSON around it takes the text past it.
    // Being valid doesn't help: it is treated like a document that can't be parsed.
    EXPECT_FALSE(fs::exists(file())) << "set aside";

    // This works because the oversized file has been moved away; with a file still under that name
    // it would throw.
    fs::create_directory(file());
    auto store = make();
    EXPECT_EQ(store->state(ConsentSource::Photos), ConsentState::NotDetermined);
}

} // namespace
} // namespace zembrio::testing
