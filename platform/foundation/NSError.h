#pragma once
// An error value: what failed (domain and code) and texts the user can read.
// Errors travel as std::shared_ptr<NSError> (empty when there is none) and are
// never thrown across a module boundary.
#include <map>
#include <memory>
#include <string>

inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";

class NSError {
public:
    NSError(std::string domain, long code, std::map<std::string, std::string> userInfo = {})
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

    // An error whose description and failure reason are the given texts.
    static std::shared_ptr<NSError> make(std::string domain, long code, std::string description,
                                         std::string failureReason = {});

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const std::map<std::string, std::string>& userInfo() const { return userInfo_; }

    // The description, or "The operation couldn't be completed. (domain error code.)".
    std::string localizedDescription() const;
    // The failure reason when one was given, otherwise empty.
    std::string localizedFailureReason() const;

private:
    std::string domain_;
    long code_ = 0;
    std::map<std::string, std::string> userInfo_;
};

using NSErrorPtr = std::shared_ptr<NSError>;
