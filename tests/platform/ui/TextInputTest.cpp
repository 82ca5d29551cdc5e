/*
 * Types into text fields and text views through the driver and checks the text, the delegate's
 * calls, the keyboard notifications and SDL's text input state. Focus drives all of it: an input
 * that becomes first responder announces the keyboard and starts SDL text input, and giving up
 * focus reverses both. KeyboardLog records from its construction on, so it is created before an
 * input is focused. TextScreen fixes the window at 320 by 640, which the expected keyboard frames
 * rely on.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ui/WindowScreen.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

struct TextScreen : quillon::test::WindowScreen {
    TextScreen() : WindowScreen(320, 640) {}
};

// Every keyboard notification, with its end frame and duration.
struct KeyboardLog {
    struct Entry {
        std::string name;
        CGRect frame;
        double durationSeconds;
        int curve;
    };
    std::vector<Entry> entries;
    // Kept so that the destructor can take the observers off again.
    std::vector<NSNotificationToken> tokens;
    KeyboardLog() {
        // The handlers capture this, so the log must stay at its address for as long as it
        // observes.
        for (const auto& name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification})
            tokens.push_back(NSNotificationCenter::defaultCenter().addObserverForName(name, nullptr, [this](const NSNotification& n) {
                // The frame arrives as an array in the order x, y, width, height.
                const auto& f = n.userInfo()[UIKeyboardFrameEndUserInfoKey];
                entries.push_back({n.name(), CGRectMake(f[0], f[1], f[2], f[3]),
                                   n.userInfo()[UIKeyboardAnimationDurationUserInfoKey].get<double>(),
                                   n.userInfo()[UIKeyboardAnimationCurveUserInfoKey].get<int>()});
            }));
    }
    // The notification centre is shared by the process; a handler left behind would write into a
    // destroyed log.
    ~KeyboardLog() {
        for (const auto& token : tokens) NSNotificationCenter::defaultCenter().removeObserver(token);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    }
};

struct FieldDelegate : UITextFieldDelegate {
    std::vector<std::string> calls;
    bool allowEnd = true;
    void textFieldDidBeginEditing(UITextField&) override { calls.push_back("begin"); }
    bool textFieldShouldEndEditing(UITextField&) override { return allowEnd; }
    void textFieldDidEndEditing(UITextField&) override { calls.push_back("end"); }
    // Asked before an insertion is applied. Text with a digit anywhere in it is refused as a
    // whole; spaces and line breaks pass.
    bool textFieldShouldChangeCharactersInRange(UITextField&, NSRange, const std::string& text) override {
        return text.find_first_of("0123456789") == std::string::npos;  // letters only
    }
    bool textFieldShouldReturn(UITextField&) override {
        calls.push_back("return");
        return true;
    }
};

TEST(TextInput, FieldTakesTypedTextAndPostsTheKeyboardFrames) {
    TextScreen s;
    KeyboardLog keyboard;
    auto field = std::make_shared<UITextField>(CGRectMake(20, 40, 200, 30));
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setPlaceholder("Name");
    FieldDelegate delegate;
    // The field gets a plain pointer, so the delegate must stay alive throughout the editing.
    field->setDelegate(&delegate);
    int changes = 0;
    field->addTarget([&](UIControl&, UIControlEvents) { ++changes; }, UIControlEventEditingChanged);
    s.window->addSubview(field);

    EXPECT_FALSE(s.driver.type("x")) << "nothing takes text yet";
    ASSERT_TRUE(s.driver.tap("Name")) << "the placeholder shows while empty";
    ASSERT_TRUE(field->isEditing());
    ASSERT_EQ(keyboard.names(), std::vector<std::string>{UIKeyboardWillShowNotification});
    EXPECT_EQ(keyboard.entries[0].frame, CGRectMake(0, 640, 320, 0)) << "no on-screen keyboard on a desktop";
    EXPECT_DOUBLE_EQ(keyboard.entries[0].durationSeconds, 0.25);
    EXPECT_EQ(keyboard.entries[0].curve, 7);

    EXPECT_TRUE(s.driver.type("Hi"));
    s.driver.type("7");  // refused by the delegate
    s.driver.pressKey(UIKeyboardKey::Backspace);
    s.driver.type("ello\nthere");
    EXPECT_EQ(field->text(), "Hello there") << "one line: the line break became a space";
    // One change for each accepted edit, not for each character: "Hi", the Backspace that leaves
    // "H", and the pasted-in rest. The refused "7" does not count.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(field->selectedRange(), (NSRange{11, 0}));
    // Selects "Hello", so the next typed text replaces it instead of being added at the caret.
    field->setSelectedRange({0, 5});
    s.driver.type("Hallo");
    s.driver.pressKey(UIKeyboardKey::Return);
    EXPECT_EQ(field->text(), "Hallo there");
    EXPECT_TRUE(field->isEditing()) << "return asks the delegate but does not end editing";

    // The delegate can keep the keyboard; ending editing then hides it below the window.
    delegate.allowEnd = false;
    // The refused attempt returns false and logs no "end", which is why the calls below hold just
    // one.
    EXPECT_FALSE(field->resignFirstResponder());
    delegate.allowEnd = true;
    s.window->endEditing(true);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"begin", "return", "end"}));
    ASSERT_EQ(keyboard.entries.size(), 2u);
    EXPECT_EQ(keyboard.entries[1].name, UIKeyboardWillHideNotification);
    EXPECT_EQ(keyboard.entries[1].frame, CGRectMake(0, 640, 320, 0));
}

TEST(TextInput, FocusPassingBetweenInputsKeepsTheKeyboardUp) {
    TextScreen s;
    KeyboardLog keyboard;
    auto field = std::make_shared<UITextField>(CGRectMake(20, 40, 200, 30));
    auto view = std::make_shared<UITextView>(CGRectMake(20, 100, 200, 100));
    s.window->addSubview(field);
    s.window->addSubview(view);
    s.driver.tap(*field);
    s.driver.tap(*view);
    ASSERT_TRUE(view->isFirstResponder());
    // Two show notifications with no hide between them: moving the focus must not take the
    // keyboard down.
    EXPECT_EQ(keyboard.names(), (std::vector<std::string>{UIKeyboardWillShowNotification, UIKeyboardWillShowNotification}));

    // The text view takes line breaks and deletes whole UTF-8 characters.
    s.driver.type("ab");
    s.driver.pressKey(UIKeyboardKey::Return);
    // The accented letter is two bytes in UTF-8; one Backspace must remove both and leave the "c".
    s.driver.type("c\u00e9");
    s.driver.pressKey(UIKeyboardKey::Backspace);
    EXPECT_EQ(view->text(), "ab\nc");
    view->removeFromSuperview();
    EXPECT_EQ(keyboard.names().back(), UIKeyboardWillHideNotification) << "a removed input gives up the keyboard";
    EXPECT_FALSE(UIKeyboardIsVisible());
}

TEST(TextInput, SdlTextInputRunsWhileTheKeyboardShows) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL can have text input on as soon as video starts, so it is turned off first; otherwise the
    // check after taking focus would prove nothing.
    SDL_StopTextInput();
    TextScreen s;
    auto field = std::make_shared<UITextField>(CGRectMake(20, 40, 200, 30));
    s.window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(SDL_IsTextInputActive());
    field->resignFirstResponder();
    EXPECT_FALSE(SDL_IsTextInputActive());
    // Balances the SDL_InitSubSystem() call above, after the last query of the text input state.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
