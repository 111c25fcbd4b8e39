// The Bluetooth source's parsing and merging layer: the device list of a system-profiler report, the battery
// levels of an I/O registry listing, and the merge of those with the levels read from connected devices.
// Nothing here touches the system.
#pragma once

#include "Support/Json.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class BluetoothParser {
public:
    // One Bluetooth device of the payload.
    struct Device {
        std::string name;
        std::string address; // normalised; empty when the report gives none
        std::string kind; // "mouse", "keyboard", "trackpad", "headphones", "speaker", "gamepad", "phone",
                          // "tablet" or "other"
        bool connected { false };
        std::optional<int> battery; // percent
        std::optional<int> left;
        std::optional<int> right;
        std::optional<int> charger; // the charging case

        // {"name", "address", "kind", "connected", "battery", "left", "right", "case"}, levels null when
        // absent.
        Json dictionary() const;

        bool operator==(const Device&) const = default;
    };

    // The levels a connected device reports of itself; 0 means it did not report that level.
    struct Reading {
        int single { 0 };
        int combined { 0 };
        int left { 0 };
        int right { 0 };
        int charger { 0 };

        bool operator==(const Reading&) const = default;
    };

    BluetoothParser() = delete;

    // The devices of a profiler report (JSON), connected ones first, in report order; nothing usable gives
    // an empty list.
    static std::vector<Device> parseProfiler(std::string_view data);

    // Normalised address to battery percent from a registry listing; a later object with the same address
    // replaces the level of an earlier one.
    static std::map<std::string, int> parseBatteries(std::string_view text);

    // The devices with their missing levels filled from the other two sources (a level a device already has
    // is kept), sorted connected first, then by name as a file manager sorts, ties kept in order.
    static std::vector<Device> merge(std::vector<Device>, const std::map<std::string, int>& batteries,
        const std::map<std::string, Reading>& readings);

    // The kind of a device from its minor type (any case), or from its name when the type says nothing.
    static std::string kind(const std::optional<std::string>& minorType, const std::string& name);

    // The address lowercased, with every "-" replaced by ":".
    static std::string normalize(std::string_view address);

    // The level when it lies from 1 to 100, otherwise nothing.
    static std::optional<int> level(int);

private:
    static std::optional<int> percent(const Json*);
};

} // namespace zembrio
