#pragma once
// The general pasteboard, text only. With a real display the text goes to the
// desktop's clipboard through SDL; headless (SDL's offscreen or dummy video,
// or no video at all) it stays in the process, so tests read back what a
// screen copied. Main thread.
#include <string>

class UIPasteboard {
public:
    static UIPasteboard& generalPasteboard();

    void setString(const std::string& text);
    // The text last copied, or empty.
    std::string string() const;

private:
    UIPasteboard() = default;
    std::string text_;
};
