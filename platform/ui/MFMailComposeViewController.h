#pragma once
// The mail composer: the desktop's mail program writes the message. When the
// composer appears it hands a mailto: address (recipients, subject and body,
// percent-encoded; an HTML body is turned into plain text, since mailto
// carries none) to the desktop's default application through the
// ExternalLauncher. The delegate then gets "sent" when the opener succeeded
// (exit status 0), "failed" with an error otherwise; it is told once, on the
// main thread, and dismisses the composer itself. canSendMail is whether the
// opener can run at all. The delegate is weak. Main thread.
#include "platform/foundation/NSError.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>
#include <vector>

class MFMailComposeViewController;

enum MFMailComposeResult {
    MFMailComposeResultCancelled = 0,
    MFMailComposeResultSaved = 1,
    MFMailComposeResultSent = 2,
    MFMailComposeResultFailed = 3,
};

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    virtual void mailComposeController(MFMailComposeViewController&, MFMailComposeResult, const NSErrorPtr&) {}
};

class MFMailComposeViewController : public UIViewController {
public:
    static bool canSendMail();

    std::weak_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate;
    void setToRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    void setMessageBody(std::string body, bool isHTML) {
        body_ = std::move(body);
        bodyIsHTML_ = isHTML;
    }

    // The address handed to the mail program.
    std::string mailtoURL() const;
    // The text of an HTML body: line breaks and rules kept, tags dropped, the
    // common entities decoded, a link's address kept beside its text.
    static std::string plainTextFromHTML(const std::string& html);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    std::vector<std::string> recipients_;
    std::string subject_;
    std::string body_;
    bool bodyIsHTML_ = false;
    bool launched_ = false;
};
