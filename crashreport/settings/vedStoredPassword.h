// Stored passwords of the settings: the rule the settings reader deciphers
// with, and its inverse for whoever writes settings.
#pragma once
#include <string>

namespace crashreport {

// Deciphers a Base64-decoded stored password keyed by the server, then the
// account.
std::string DecipherStoredPassword(const std::string& decoded, const std::string& account,
                                   const std::string& server);
// Its inverse (before Base64).
std::string EncipherStoredPassword(const std::string& clear, const std::string& account,
                                   const std::string& server);
// The text a settings file stores for the clear password: enciphered, in
// Base64.
std::string StoredPasswordText(const std::string& clear, const std::string& account, const std::string& server);

}  // namespace crashreport
