// The reminders source: the user's consent first, then the open reminders from the event store.
#include "System/RemindersProvider.h"

#include "Support/Log.h"
#include "System/PayloadValues.h"

#include <algorithm>

namespace zembrio {

namespace {

// Both keys go out on every path, so a page can tell missing consent from an empty list by
// "access" alone.
Json payload(ConsentState access, Json reminders)
{
    return Json { { "access", accessName(access) }, { "reminders", std::move(reminders) } };
}

// Identifiers longer than this are nobody's: what a page sends is bounded before the store sees it.
constexpr std::size_t longestIdentifier = 4096;

} // namespace

RemindersProvider::RemindersProvider(EventStore& store, Consent& consent)
    : m_store(store)
    , m_consent(consent)
    , m_observer(store)
{
}

// Consent is read anew for each sample, so a changed answer shows in the next payload. The store
// calls back with a result, and done moves into that callback because the read may finish after
// this method returns.
void RemindersProvider::sample(SampleCallback done)
{
    ConsentState access = m_consent.state(ConsentSource::Reminders);
    if (access != ConsentState::Granted)
        return done(payload(access, Json::array()));
    m_store.openReminders([done = std::move(done)](Result<std::vector<Reminder>> reminders) {
        // A failed read still answers, with "access" granted and an empty list; the error itself
        // goes only to the log.
        if (!reminders) {
            logLine("Couldn't read the reminders", reminders.error());
            return done(payload(ConsentState::Granted, Json::array()));
        }
        done(payload(ConsentState::Granted, reminderObjects(std::move(reminders.value()))));
    });
}

Json RemindersProvider::reminderObjects(std::vector<Reminder> reminders)
{
    // An undated reminder sorts as if due at the latest possible moment, which puts it behind the
    // dated ones.
    auto key
        = [](const Reminder& reminder) { return reminder.due ? reminder.due->moment : EventTime::max(); };
    // The creation order is descending, so a missing creation time counts as the earliest and
    // comes last among equal due moments.
    auto created = [](const Reminder& reminder) { return reminder.created.value_or(EventTime::min()); };
    // Stable, so reminders equal in both due moment and creation time keep the order they were
    // passed in.
    std::stable_sort(reminders.begin(), reminders.end(), [&](const Reminder& a, const Reminder& b) {
        if (key(a) != key(b))
            return key(a) < key(b);
        return created(a) > created(b);
    });
    // Cut only after sorting: of 60 reminders the first 50 in the final order stay, not the first
    // 50 the store returned.
    if (reminders.size() > reminderLimit)
        reminders.resize(reminderLimit);
    Json objects = Json::array();
    for (const Reminder& reminder : reminders) {
        // Out-of-range priorities are pulled to the nearest end, so 12 becomes 9 and -3 becomes 0.
        // Only exactly 1 counts as flagged below.
        int priority = std::clamp(reminder.priority, 0, 9);
        objects.push_back(Json {
            { "id", reminder.id },
            { "title", reminder.title.value_or("") },
            { "due", reminder.due ? Json(jsTimestamp(reminder.due->moment)) : Json(nullptr) },
            { "dueHasTime", reminder.due && reminder.due->hasTime },
            { "list", reminder.list.value_or("") },
            { "color", reminder.list ? hex(reminder.color) : Json(nullptr) },
            { "priority", priority },
            { "flagged", priority == 1 },
        });
    }
    return objects;
}

void RemindersProvider::perform(
    const std::string& action, const Json& arguments, const ActionCaller& caller, ActionCallback done)
{
    if (action == "requestAccess") {
        m_consent.request({ ConsentSource::Reminders, caller.widgetName },
            [done = std::move(done)](ConsentState answer) { done(Json(answer == ConsentState::Granted)); });
        return;
    }
    if (action != "complete")
        return done(failure(SystemError::unknownAction(name(), action)));
    // A null pointer stands for a missing id. The key is looked up before it is indexed, since
    // indexing a const Json object with an absent key is undefined, and the type is tested before
    // get_ref, which throws on a value that is not a string.
    const Json* id = arguments.is_object() && arguments.contains("id") ? &arguments["id"] : nullptr;
    // Without the user's consent no reminder is known, as none can be read.
    if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()
        || id->get_ref<const std::string&>().size() > longestIdentifier
        || m_consent.state(ConsentSource::Reminders) != ConsentState::Granted)
        return done(failure(SystemError::invalidArgument(missingReminderText)));
    // Anything but a boolean, such as the string "false", is treated as absent and so completes
    // the reminder; only a real false reopens it.
    const Json* completed = arguments.contains("completed") && arguments["completed"].is_boolean()
        ? &arguments["completed"]
        : nullptr;
    auto state
        = (!completed || completed->get<bool>()) ? EventStore::Completed::Yes : EventStore::Completed::No;
    m_store.setCompleted(id->get<std::string>(), state,
        [done = std::move(done)](Result<void, EventStore::CompleteError> saved) {
            if (saved)
                return done(Json(true));
            // An identifier the store knows as something other than a reminder gets the same
            // answer as a malformed one; other failures carry the store's own message.
            if (saved.error().failure == EventStore::CompleteFailure::NotAReminder)
                return done(failure(SystemError::invalidArgument(missingReminderText)));
            done(failure(SystemError::failed(saved.error().message)));
        });
}

} // namespace zembrio
