// The AI tab's state and actions.
#include "AI/AISettingsContent.h"

#include "AI/AIClients.h"
#include "Support/Text.h"

namespace zembrio {

const char* AISettingsContent::serverHint(AIProvider provider)
{
    switch (provider) {
    case AIProvider::Ollama:
        return "Install Ollama, then run a coding model, e.g. `ollama pull qwen2.5-coder:14b`. Bigger models "
               "make "
               "better widgets.";
    case AIProvider::LMStudio:
        return "In LM Studio, load a model and start the local server (Developer tab).";
    default:
        return nullptr;
    }
}

AISettingsContent::AISettingsContent(AISettingsServices& services)
    : m_services(services)
{
}

AISettingsContent::~AISettingsContent()
{
    // Revoked before any member is destroyed, so a completion that still holds a handle finds no
    // tab and touches nothing.
    m_weakFactory.revokeAll();
}

// Takes a copy of the settings, lets the setter change one field and hands the whole back, so the
// other fields and the other providers' entries survive each edit.
template <typename Setter> void AISettingsContent::edit(Setter setter)
{
    AISettings settings = config().settings();
    setter(settings);
    config().setSettings(std::move(settings));
}

void AISettingsContent::chooseProvider(std::optional<AIProvider> provider)
{
    edit([&](AISettings& settings) { settings.provider = provider; });
    // Called after the provider is stored, because it emits `changed` and listeners then read the
    // new provider's fields.
    shown();
}

void AISettingsContent::shown()
{
    // Dropping the cached answer makes the next hasStoredKey ask the keyring again, even when
    // neither the provider nor the key version has changed.
    m_storedKey.reset();
    m_key.clear();
    m_models.clear();
    m_test = {};
    changed.emit();
}

void AISettingsContent::typeKey(std::string text)
{
    // Unchanged text emits nothing, so a field that is refreshed on `changed` and reports its text
    // back does not start a loop.
    if (text == m_key)
        return;
    m_key = std::move(text);
    changed.emit();
}

void AISettingsContent::saveKey()
{
    auto chosen = provider();
    if (!chosen || m_key.empty())
        return;
    Status stored = config().setKey(m_key, *chosen);
    // The field is emptied whether or not the keyring took the key, so after a failure the user
    // has to type it again.
    m_key.clear();
    m_test = stored.ok() ? Test {} : Test { Test::State::Failed, stored.error() };
    changed.emit();
}

bool AISettingsContent::hasStoredKey() const
{
    auto chosen = provider();
    // The cached answer holds only for the same provider and key version. It is refreshed inside a
    // const method, which is why m_storedKey is mutable. With no provider chosen the answer is
    // false and the config is not asked for a key.
    if (!m_storedKey || m_storedKey->provider != chosen || m_storedKey->keyVersion != config().keyVersion())
        m_storedKey
            = StoredKey { chosen, config().keyVersion(), chosen && config().key(*chosen).has_value() };
    return m_storedKey->stored;
}

void AISettingsContent::removeKey()
{
    auto chosen = provider();
    if (!chosen)
        return;
    // Passing no key is what removes the stored one. A refusal is shown in the place of the test's
    // result, as in saveKey.
    Status removed = config().setKey(std::nullopt, *chosen);
    m_test = removed.ok() ? Test {} : Test { Test::State::Failed, removed.error() };
    changed.emit();
}

std::string AISettingsContent::server() const
{
    auto chosen = provider();
    return chosen ? config().settings().baseURL(*chosen) : "";
}

void AISettingsContent::setServer(const std::string& text)
{
    auto chosen = provider();
    if (!chosen)
        return;
    AISettings before = config().settings();
    // An emptied field is stored as "", which baseURL treats as unset, so server() then gives the
    // provider's default address.
    edit([&](AISettings& settings) { settings.baseURLs[*chosen] = text; });
    // The settings are compared as the config holds them before and after, so writing the same
    // text again keeps the last test's result on show.
    if (config().settings() != before)
        forgetResult();
}

std::string AISettingsContent::model() const
{
    auto chosen = provider();
    return chosen ? config().settings().model(*chosen) : "";
}

void AISettingsContent::setModel(const std::string& text)
{
    auto chosen = provider();
    if (!chosen)
        return;
    AISettings before = config().settings();
    edit([&](AISettings& settings) { settings.models[*chosen] = text; });
    if (config().settings() != before)
        forgetResult();
}

// A running test is left alone: its completion will set the state itself, and going back to Idle
// now would let canTest allow a second one beside it.
void AISettingsContent::forgetResult()
{
    // What a finished test or model list said was about the server and model as they were.
    if (m_test.state == Test::State::Ok || m_test.state == Test::State::Failed)
        setTest({});
}

std::string AISettingsContent::modelPlaceholder() const
{
    auto chosen = provider();
    const char* model = chosen ? AIProviders::info(*chosen).defaultModel : "";
    // Tests the first character, so an empty default such as LM Studio's gives "Model name", while
    // OpenAI gives "gpt-5".
    return *model ? model : "Model name";
}

bool AISettingsContent::sendsImages() const
{
    auto chosen = provider();
    return chosen && config().settings().sendsImages(*chosen);
}

void AISettingsContent::setSendsImages(bool sends)
{
    if (auto chosen = provider())
        edit([&](AISettings& settings) { settings.vision[*chosen] = sends; });
}

std::optional<AIEndpoint> AISettingsContent::fallbackEndpoint(AIProvider provider) const
{
    auto address = AIEndpoint::parseBaseURL(config().settings().baseURL(provider));
    if (!address)
        return std::nullopt;
    auto key = config().key(provider);
    // A missing key stops only the providers that need one. A key stored for any other provider is
    // still passed along.
    if (AIProviders::info(provider).needsKey && !key)
        return std::nullopt;
    return AIEndpoint { provider, *address, "", key, false };
}

void AISettingsContent::loadModels()
{
    auto chosen = provider();
    if (!chosen)
        return;
    auto endpoint = config().endpoint(*chosen);
    // The fallback carries an empty model name, so the list can be loaded before a model has been
    // chosen.
    if (!endpoint)
        endpoint = fallbackEndpoint(*chosen);
    if (!endpoint)
        return;
    // The entry is made first so that the completion can capture its position and erase it. This
    // relies on std::list, whose iterators stay valid while other calls come and go, and on the
    // completion running only after the assignment below, which writes to this entry.
    auto call = m_listCalls.emplace(m_listCalls.end());
    *call = AIClients::models(*endpoint, m_services.session,
        [self = m_weakFactory.handle(), call](Result<std::vector<std::string>, AIClientError> result) {
            // Must come before `call` is used: once the tab is gone its list is gone too, and the
            // iterator points nowhere.
            auto* tab = self.get();
            if (!tab)
                return;
            // The exchange keeps this completion; its handle may go now.
            tab->m_listCalls.erase(call);
            // A good answer replaces the list. A failure leaves the earlier names in place and
            // only reports itself as the test's result.
            if (result.ok()) {
                tab->m_models.clear();
                for (auto& name : result.value()) {
                    if (tab->m_models.size() == mostModels)
                        break;
                    // Names that are too long are skipped without counting towards the limit: one
                    // of 200 characters is kept, one of 201 is dropped, and the loop ends once 500
                    // have been kept.
                    if (graphemeCount(name) <= longestModelName)
                        tab->m_models.push_back(std::move(name));
                }
                if (tab->m_models.empty())
                    tab->m_test = { Test::State::Failed, noModelsFound };
            } else {
                tab->m_test = { Test::State::Failed, result.error().description() };
            }
            // The list and the test are set directly above, so this one signal covers both.
            tab->changed.emit();
        });
}

bool AISettingsContent::canTest() const
{
    return config().endpoint().has_value() && m_test.state != Test::State::Running;
}

void AISettingsContent::runTest()
{
    auto endpoint = config().endpoint();
    // Repeats the conditions of canTest, so a call made while the button should be off does
    // nothing.
    if (!endpoint || m_test.state == Test::State::Running)
        return;
    // Set before sending, so that canTest is already false and listeners can show the wait.
    setTest({ Test::State::Running, "" });
    // The client is kept in a member because send returns at once while the exchange goes on.
    m_testClient = AIClients::make(*endpoint, m_services.session);
    AIMessage question { AIMessage::Role::User, { AITextPart { testQuestion } }, std::nullopt };
    // The handle must be kept, since dropping it would end the exchange. The model's name is
    // captured now, so the result names the model that was tested even if the field is edited
    // meanwhile.
    m_testCall = m_testClient->send(testSystem, { question }, {},
        [self = m_weakFactory.handle(), model = endpoint->model](Result<AIMessage, AIClientError> reply) {
            auto* tab = self.get();
            if (!tab)
                return;
            // Any reply counts as a pass; its words are not compared with the "ready" that was
            // asked for.
            if (reply.ok())
                tab->setTest(
                    { Test::State::Ok, "Connected to " + model + (reply->text().empty() ? "" : ".") });
            else
                tab->setTest({ Test::State::Failed, reply.error().description() });
        });
}

void AISettingsContent::setTest(Test test)
{
    // Stored before the signal, because listeners read the state back through test().
    m_test = std::move(test);
    changed.emit();
}

void AISettingsContent::create()
{
    // The callback may be empty, and calling an empty std::function throws.
    if (canCreate() && m_services.createWidget)
        m_services.createWidget();
}

} // namespace zembrio
