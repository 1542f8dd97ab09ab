// Stored passwords of the settings ("SmtpPassword", "HttpPassword"): the
// clear text enciphered keyed by the account, then by the server, in Base64.
// Also built into tools/settingsres, which stores a deployer's password.
#include "vedStoredPassword.h"

#include <cstdint>

#include "cipher/cipher.h"

namespace crashreport {

// The two initial counter values of the stored-password passes.
constexpr uint32_t kServerIv[2] = {0x7A3C51E9, 0x0D46B28F};
constexpr uint32_t kAccountIv[2] = {0x93E1057B, 0x5C2AF364};

std::string DecipherStoredPassword(const std::string& decoded, const std::string& account,
                                   const std::string& server) {
  std::string text = decoded;
  crashkit::DecipherString(text, server, kServerIv[0], kServerIv[1]);
  crashkit::DecipherString(text, account, kAccountIv[0], kAccountIv[1]);
  return text;
}

std::string EncipherStoredPassword(const std::string& clear, const std::string& account,
                                   const std::string& server) {
  // Each deciphering pass removes block padding after a keyed pass; an empty
  // key makes the pass (and its unpadding) a no-op.
  auto pass = [](std::string text, const std::string& key, const uint32_t* iv) {
    if (key.empty() || text.empty()) return text;
    const size_t pad = 8 - text.size() % 8;
    text.append(pad, static_cast<char>(pad));
    crashkit::BlowfishBuffer(text.data(), text.size(), true, false, iv[0], iv[1], key);
    return text;
  };
  return pass(pass(clear, account, kAccountIv), server, kServerIv);
}

std::string StoredPasswordText(const std::string& clear, const std::string& account, const std::string& server) {
  return crashkit::Base64EncodeString(EncipherStoredPassword(clear, account, server));
}

}  // namespace crashreport
