/*
 * Builds a mailto: URL from the stored recipients, subject and body and passes it to the desktop's
 * default application when the view first appears. The helpers at the top do the text work:
 * percent-encoding for the URL, and entity, attribute and tag handling for reducing HTML to plain
 * text. The URL is built at that first appearance, so the setters have to run before it; later
 * changes reach no mail program. The opener's exit status comes back through a callback that holds
 * the controller weakly and reports to the delegate.
 */
#include "platform/ui/MFMailComposeViewController.h"

#include "platform/ui/ExternalLauncher.h"
#include "platform/ui/UILabel.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* MFMailComposeErrorDomain = "MFMailComposeErrorDomain";
constexpr long MFMailComposeErrorCodeSendFailed = 1;

// RFC 6068: everything but the unreserved characters is percent-encoded; line
// breaks travel as CRLF.
std::string percentEncoded(const std::string& text, const char* alsoKept = "") {
    // Works byte by byte, so a UTF-8 "é" becomes %C3%A9. The characters in `alsoKept` pass through
    // as they are.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A bare \n gains its \r here. In an existing \r\n both bytes fall through to the escape
        // below and give the same %0D%0A, so the break is not doubled.
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += "%0D%0A";
        } else if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
                   (c != 0 && std::strchr(alsoKept, c))) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// The text with the common entities decoded.
std::string decodedEntities(const std::string& text) {
    // One left-to-right pass whose output is not scanned again: "&amp;lt;" becomes "&lt;" and not
    // "<". Unknown entities stay as written.
    static const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool decoded = false;
        if (text[i] == '&') {
            for (const auto& [entity, plain] : entities) {
                if (text.compare(i, std::strlen(entity), entity) == 0) {
                    out += plain;
                    i += std::strlen(entity);
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out += text[i++];
    }
    return out;
}

// The value of `name` in a tag's text ("a href=\"x\""), or empty.
std::string attribute(const std::string& tag, const std::string& name) {
    // Lowercasing keeps every byte in its place, so positions found in `lower` are valid in `tag`,
    // from which the value is cut with its case intact. `name` must be given in lower case.
    const std::string lower = lowerCase(tag);
    size_t at = lower.find(name);
    if (at == std::string::npos) return {};
    at = lower.find('=', at);
    if (at == std::string::npos) return {};
    size_t start = tag.find_first_not_of(" ", at + 1);
    if (start == std::string::npos) return {};
    const char quote = tag[start];
    if (quote == '"' || quote == '\'') {
        const size_t end = tag.find(quote, start + 1);
        // Without a closing quote the value runs to the end of the tag.
        return decodedEntities(tag.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    }
    return decodedEntities(tag.substr(start, tag.find_first_of(" >", start) - start));
}
}  // namespace

bool MFMailComposeViewController::canSendMail() { return ExternalLauncher::shared()->canLaunch(); }

std::string MFMailComposeViewController::plainTextFromHTML(const std::string& html) {
    std::string out, linkTarget;
    size_t linkStart = 0;
    for (size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const size_t end = html.find('>', i);
            // A '<' that is never closed ends the conversion, and the text from there on is
            // dropped.
            if (end == std::string::npos) break;
            const std::string tag = html.substr(i + 1, end - i - 1);
            // "<>" is skipped here, which also makes the read of tag[0] below valid.
            if (tag.empty()) {
                i = end + 1;
                continue;
            }
            // For a closing tag the search starts after its slash, so "/p" keeps it, while "br/"
            // and "br /" are both cut to "br".
            std::string name = lowerCase(tag.substr(0, tag.find_first_of(" /", tag[0] == '/' ? 1 : 0)));
            if (name == "br" || name == "p" || name == "/p" || name == "div" || name == "/div") {
                out += '\n';
            } else if (name == "hr") {
                if (!out.empty() && out.back() != '\n') out += '\n';
                out += "----\n";
            } else if (name == "a") {
                linkTarget = attribute(tag, "href");
                linkStart = out.size();
            } else if (name == "/a") {
                // `<a href="x">Help</a>` gives "Help (x)", while `<a href="x">x</a>` gives just
                // "x". Clearing the target afterwards keeps a stray "</a>" from adding it again.
                if (!linkTarget.empty() && trimmed(out.substr(linkStart)) != linkTarget) out += " (" + linkTarget + ")";
                linkTarget.clear();
            }
            i = end + 1;
        } else {
            const size_t next = html.find('<', i);
            // Entities are decoded only after the text has been cut at the tags, so "&lt;b&gt;"
            // comes out as the visible text "<b>" and is not taken for a tag.
            out += decodedEntities(html.substr(i, next == std::string::npos ? std::string::npos : next - i));
            i = next == std::string::npos ? html.size() : next;
        }
    }
    return out;
}

std::string MFMailComposeViewController::mailtoURL() const {
    std::string url = "mailto:";
    // The commas between recipients stay literal as separators; one inside a recipient is encoded
    // as %2C. Recipients "x" and "y" with the subject "Hi there" and no body give
    // "mailto:x,y?subject=Hi%20there".
    for (size_t i = 0; i < recipients_.size(); ++i) url += (i ? "," : "") + percentEncoded(recipients_[i], "@+");
    std::string query;
    if (!subject_.empty()) query += "subject=" + percentEncoded(subject_);
    const std::string body = bodyIsHTML_ ? plainTextFromHTML(body_) : body_;
    // Emptiness is tested after the conversion, so HTML that leaves no text adds no body field.
    if (!body.empty()) query += (query.empty() ? "" : "&") + std::string("body=") + percentEncoded(body);
    if (!query.empty()) url += "?" + query;
    return url;
}

void MFMailComposeViewController::viewDidLoad() {
    const UIViewPtr& root = view();
    root->setBackgroundColor(UIColor::colorWithWhite(0.1, 1));
    auto label = std::make_shared<UILabel>(CGRectMake(16, 0, root->bounds().size.width - 32, root->bounds().size.height));
    label->setText("Opening your mail program…");
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setTextColor(UIColor::whiteColor());
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(label);
}

void MFMailComposeViewController::viewDidAppear(bool) {
    // The view can appear more than once; the flag, set before the launch, keeps a second
    // appearance from opening a second message.
    if (launched_) return;
    launched_ = true;
    // Held weakly so that a pending launch does not keep a dismissed composer alive.
    // shared_from_this needs the controller to be owned by a shared_ptr.
    std::weak_ptr<UIViewController> weakSelf = shared_from_this();
    ExternalLauncher::openWithDefaultApplication(mailtoURL(), [weakSelf](int status) {
        auto self = std::static_pointer_cast<MFMailComposeViewController>(weakSelf.lock());
        if (!self) return;
        auto receiver = self->mailComposeDelegate.lock();
        if (!receiver) return;
        if (status == 0) {
            receiver->mailComposeController(*self, MFMailComposeResultSent, nullptr);
        } else {
            receiver->mailComposeController(
                *self, MFMailComposeResultFailed,
                NSError::make(MFMailComposeErrorDomain, MFMailComposeErrorCodeSendFailed, "The mail could not be sent.",
                              "No mail program took the message (status " + std::to_string(status) + ")."));
        }
    });
}
