#pragma once

#include <QPushButton>

#include <initializer_list>
#include <vector>

// Buttons disabled while it lives; they are enabled again however its scope
// ends.
class DisabledButtons {
public:
    explicit DisabledButtons(std::initializer_list<QPushButton*> disabled) : buttons(disabled)
    {
        for (QPushButton* button : buttons)
            button->setEnabled(false);
    }
    ~DisabledButtons()
    {
        for (QPushButton* button : buttons)
            button->setEnabled(true);
    }
    DisabledButtons(const DisabledButtons&) = delete;
    DisabledButtons& operator=(const DisabledButtons&) = delete;

private:
    std::vector<QPushButton*> buttons;
};
