// Text capture's platform for tests: a hot key that records its grabs and is pressed by the test, screens
// whose drags and stills the test hands in and whose HUDs it reads, a clipboard and a recogniser that gives
// the pieces the test sets.
#pragma once

#include "Platform/Clipboard.h"
#include "Platform/GlobalHotKey.h"
#include "Platform/ScreenSelection.h"
#include "Platform/TextRecognizer.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace zembrio {

class FakeGlobalHotKey final : public GlobalHotKey {
public:
    // Shortcuts (their text form) that another program holds.
    std::vector<std::string> taken;
    // Every grab and release, as "grab shift+cmd+2" and "release".
    std::vector<std::string> calls;
    std::optional<KeyShortcut> held;

    bool grab(const KeyShortcut& shortcut) override
    {
        calls.push_back("grab " + shortcut.string());
        held.reset();
        if (std::find(taken.begin(), taken.end(), shortcut.string()) != taken.end())
            return false;
        held = shortcut;
        return true;
    }
    void release() override
    {
        calls.push_back("release");
        held.reset();
    }
    void press()
    {
        if (held)
            pressed.emit();
    }
};

class FakeScreenSelection final : public ScreenSelection {
public:
    struct HUD {
        std::string message;
        ScreenRect near;
        std::string symbol;
    };

    bool showing { false };
    std::size_t begun { 0 };
    std::vector<HUD> huds;
    std::vector<ScreenRect> stillsRead;
    // What still() gives; none fails the read.
    std::optional<PictureCoder::Picture> picture { PictureCoder::Picture {
        2, 2, false, std::vector<std::uint8_t>(12) } };

    void begin(Finished finished) override
    {
        if (showing)
            return;
        showing = true;
        ++begun;
        m_finished = std::move(finished);
    }
    void end() override
    {
        showing = false;
        m_finished = {};
    }
    void showHUD(const std::string& message, ScreenRect near, const std::string& symbol) override
    {
        huds.push_back({ message, near, symbol });
    }
    std::optional<PictureCoder::Picture> still(ScreenRect area) override
    {
        stillsRead.push_back(area);
        return picture;
    }
    // The user finishes a drag (or cancels with nothing).
    void finish(std::optional<ScreenRect> rect)
    {
        if (auto finished = m_finished)
            finished(rect);
    }

private:
    Finished m_finished;
};

class FakeClipboard final : public Clipboard {
public:
    std::vector<std::string> texts;
    void setText(const std::string& text) override { texts.push_back(text); }
};

class FakeTextRecognizer final : public TextRecognizer {
public:
    std::vector<Piece> pieces;
    std::size_t calls { 0 };

    std::vector<Piece> recognize(const PictureCoder::Picture&) override
    {
        std::lock_guard lock(m_lock);
        ++calls;
        return pieces;
    }

private:
    std::mutex m_lock;
};

} // namespace zembrio
