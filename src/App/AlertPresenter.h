// Modal alerts as the launch asks them: a message, an informative text and buttons, answered with the button
// the user chose. The GTK dialog is GtkAlertPresenter; tests answer with a script.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

struct Alert {
    std::string message;
    std::string informativeText;
    // In order; the first is the default button. None means one "OK" button.
    std::vector<std::string> buttons;
    // The button that destroys something, drawn as such; the default button stays the first.
    std::optional<std::size_t> destructiveButton {};
    // A warning is drawn as one whatever its buttons; otherwise an alert with buttons is a question.
    enum class Style { Plain, Warning };
    Style style { Style::Plain };
    bool operator==(const Alert&) const = default;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Brings the app to the front.
    virtual void activateApp() = 0;
    // Shows the alert and waits for the answer: the index of the button chosen, or the number of buttons
    // when the alert was closed without one.
    virtual std::size_t runModal(const Alert&) = 0;
};

} // namespace zembrio
