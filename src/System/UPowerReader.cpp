// UPower: EnumerateDevices, then the daemon's and each device's properties; the profiles daemon under its
// current name, then its older one.
#include "System/UPowerReader.h"

#include <cstdint>

namespace zembrio {

namespace {

// Asks UPower and the power-profiles daemon over the system bus and turns their answers into a
// PowerSnapshot and a low-power flag. A read is a chain of asynchronous calls: the device list,
// the daemon's own properties, then each device in turn, with the answers gathered in a shared
// object until snapshot() converts them. Callbacks reach the reader through a weak handle, since
// it may be destroyed while a call is pending. Watching is separate from reading: it passes on
// signals without values, so the handler has to read again.
const std::string upower = "org.freedesktop.UPower";
const std::string upowerPath = "/org/freedesktop/UPower";
const std::string properties = "org.freedesktop.DBus.Properties";

// UPower's device types and battery states.
constexpr int lineTypePower = 1;
constexpr int batteryType = 2;
constexpr int upsType = 3;
constexpr int chargingState = 1;
constexpr int dischargingState = 2;
constexpr int fullyChargedState = 4;

// Replies carry their values in an array, and the first is the one wanted here. Null stands for a
// failed, malformed or empty reply. The pointer refers into the reply, so what must outlive the
// callback is copied.
const Json* firstValue(const SystemBus::Reply& reply)
{
    if (!reply || !reply->is_array() || reply->empty())
        return nullptr;
    return &(*reply)[0];
}

struct Profiles {
    const char* service;
    const char* path;
};
const Profiles profiles[] = {
    { "org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles" },
    { "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles" },
};

} // namespace

UPowerReader::UPowerReader(SystemBus& bus, PowerSupplyReader sysfs)
    : m_bus(bus)
    , m_sysfs(std::move(sysfs))
{
}

void UPowerReader::read(std::function<void(std::optional<PowerSnapshot>)> done)
{
    auto self = m_weakFactory.handle();
    m_bus.call({ upower, upowerPath, upower, "EnumerateDevices", {} }, [self, done](SystemBus::Reply reply) {
        auto* reader = self.get();
        const Json* paths = firstValue(reply);
        if (!reader)
            return;
        if (!paths || !paths->is_array())
            return done(std::nullopt);
        struct Gathering {
            std::vector<std::string> paths;
            std::vector<Json> devices;
            bool onBattery { false };
        };
        // Shared by all callbacks of one read, so overlapping reads do not mix their answers.
        auto gathering = std::make_shared<Gathering>();
        for (const auto& path : *paths) {
            if (path.is_string())
                gathering->paths.push_back(path.get<std::string>());
        }
        // One device after the other, so that the answers keep UPower's order.
        auto next = std::make_shared<std::function<void()>>();
        *next = [self, done, gathering, weakNext = std::weak_ptr<std::function<void()>>(next)] {
            // The function holds itself only weakly, as a strong reference would be a cycle that
            // never frees it. The callback of the pending call keeps it alive between steps.
            auto* reader = self.get();
            auto again = weakNext.lock();
            if (!reader || !again)
                return;
            // The number of answers so far is the index of the next path: with two paths, sizes 0
            // and 1 ask for a device and size 2 finishes.
            std::size_t index = gathering->devices.size();
            if (index == gathering->paths.size())
                return done(reader->snapshot(gathering->onBattery, gathering->devices));
            reader->m_bus.call(
                { upower, gathering->paths[index], properties, "GetAll", { upower + ".Device" } },
                [gathering, again](SystemBus::Reply reply) {
                    const Json* device = firstValue(reply);
                    // A failed answer still adds an empty object, or the same path would be asked
                    // for again without end. snapshot() skips it, as it has no "PowerSupply".
                    gathering->devices.push_back(device && device->is_object() ? *device : Json::object());
                    (*again)();
                });
        };
        reader->m_bus.call({ upower, upowerPath, properties, "GetAll", { upower } },
            [gathering, next, done](SystemBus::Reply reply) {
                const Json* daemon = firstValue(reply);
                if (!daemon || !daemon->is_object())
                    return done(std::nullopt);
                gathering->onBattery = daemon->value("OnBattery", false);
                (*next)();
            });
    });
}

PowerSnapshot UPowerReader::snapshot(bool onBattery, const std::vector<Json>& devices) const
{
    PowerSnapshot snapshot;
    bool upsDischarging = false;
    for (const auto& device : devices) {
        // A missing or unusable type becomes 0, which matches no known type, so the device is left
        // out below.
        int type = integerValue<int>(device.value("Type", Json())).value_or(0);
        if (!device.value("PowerSupply", false) || type == lineTypePower)
            continue;
        int state = integerValue<int>(device.value("State", Json())).value_or(0);
        if (type == upsType) {
            // One discharging UPS is enough, and a later one in another state does not reset the
            // flag.
            upsDischarging = upsDischarging || state == dischargingState;
            snapshot.powerSources.push_back(Json { { "Type", "UPS" } });
            continue;
        }
        // A battery that does not report "IsPresent" is taken as present.
        if (type != batteryType || !device.value("IsPresent", true))
            continue;
        Json description { { "Type", "InternalBattery" } };
        if (auto percentage = numberValue(device.value("Percentage", Json()))) {
            // UPower's value is already a percentage, hence the fixed maximum of 100.
            description["Current Capacity"] = *percentage;
            description["Max Capacity"] = 100;
        }
        description["Is Charging"] = state == chargingState;
        description["Is Charged"] = state == fullyChargedState;
        // Comes from the daemon's overall state, not the battery's own, so all batteries in a
        // snapshot agree.
        description["Power Source State"] = onBattery ? "Battery Power" : "AC Power";
        // UPower writes 0 for a time it cannot estimate.
        if (auto seconds = numberValue(device.value("TimeToEmpty", Json())); seconds && *seconds > 0)
            description["Time to Empty"] = *seconds / 60;
        if (auto seconds = numberValue(device.value("TimeToFull", Json())); seconds && *seconds > 0)
            description["Time to Full Charge"] = *seconds / 60;
        if (auto native = device.value("NativePath", Json()); native.is_string()) {
            if (auto condition = m_sysfs.health(native.get<std::string>()))
                description["BatteryHealth"] = *condition;
        }
        snapshot.powerSources.push_back(std::move(description));

        // Only the first present battery fills smartBattery; later ones appear just in
        // powerSources.
        if (snapshot.smartBattery)
            continue;
        Json controller = Json::object();
        if (auto design = numberValue(device.value("EnergyFullDesign", Json())); design && *design > 0)
            controller["DesignCapacity"] = *design;
        if (auto full = numberValue(device.value("EnergyFull", Json())); full && *full > 0)
            controller["NominalChargeCapacity"] = *full;
        // Zero cycles is kept as a valid count, unlike the zero capacities above, which are
        // dropped.
        if (auto cycles = integerValue<std::int64_t>(device.value("ChargeCycles", Json()));
            cycles && *cycles >= 0)
            controller["CycleCount"] = *cycles;
        // Stored in hundredths of a degree, so 31.5 becomes 3150; a reading of 0 is left out.
        if (auto celsius = numberValue(device.value("Temperature", Json())); celsius && *celsius != 0)
            controller["Temperature"] = *celsius * 100;
        snapshot.smartBattery = std::move(controller);
    }
    // The daemon's flag decides first: a discharging UPS is named as the source only while the
    // computer is on battery, and then goes before the battery.
    if (!onBattery)
        snapshot.providingSource = "AC Power";
    else
        snapshot.providingSource = upsDischarging ? "UPS Power" : "Battery Power";
    return snapshot;
}

void UPowerReader::lowPowerMode(std::function<void(bool)> done)
{
    // Tries the names in the table one by one. If the first gives no string, index 1 is asked, and
    // index 2, the table's size, answers false.
    auto ask = std::make_shared<std::function<void(std::size_t)>>();
    *ask = [self = m_weakFactory.handle(), done,
               weakAsk = std::weak_ptr<std::function<void(std::size_t)>>(ask)](std::size_t index) {
        auto* reader = self.get();
        // Held weakly for the same reason as in read(): the pending callback owns the function,
        // which goes once no call is left.
        auto again = weakAsk.lock();
        if (!reader || !again)
            return;
        if (index == std::size(profiles))
            return done(false);
        const Profiles& daemon = profiles[index];
        reader->m_bus.call(
            { daemon.service, daemon.path, properties, "Get", { daemon.service, "ActiveProfile" } },
            [done, again, index](SystemBus::Reply reply) {
                const Json* profile = firstValue(reply);
                if (!profile || !profile->is_string())
                    return (*again)(index + 1);
                done(profile->get<std::string>() == "power-saver");
            });
    };
    (*ask)(0);
}

void UPowerReader::watch(std::function<void()> changed)
{
    // Clearing first means a second call replaces the handler instead of adding to it, and an
    // empty handler leaves nothing subscribed.
    m_subscriptions.clear();
    if (!changed)
        return;
    m_subscriptions.push_back(m_bus.subscribe(upower, properties, "PropertiesChanged", changed));
    m_subscriptions.push_back(m_bus.subscribe(upower, upower, "DeviceAdded", changed));
    m_subscriptions.push_back(m_bus.subscribe(upower, upower, "DeviceRemoved", changed));
    // Both names are watched, since either daemon may be the one running.
    for (const auto& daemon : profiles)
        m_subscriptions.push_back(m_bus.subscribe(daemon.service, properties, "PropertiesChanged", changed));
}

} // namespace zembrio
