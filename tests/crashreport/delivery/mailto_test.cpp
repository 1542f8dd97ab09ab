// The "mailto:" link: RFC 6068 encoding of every part and the cut of a body
// too long for a command line.
#include <gtest/gtest.h>

#include "delivery_fixture.h"
#include "delivery/vedDelivery.h"

namespace crashreport {
namespace {

using deliverytest::AnsiToUtf8;
using deliverytest::PercentDecode;

TEST(MailtoLink, EncodesAllButUnreservedCharactersAsUtf8) {
  const struct {
    std::string text, encoded;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b\tc", "a%20b%09c"},
      {"line\r\nnext", "line%0D%0Anext"},
      {"\"#%&+<>?=;/:@,", "%22%23%25%26%2B%3C%3E%3F%3D%3B%2F%3A%40%2C"},
      {"Caf\xe9", "Caf%C3%A9"},   // code page 1252 é
      {"\x80", "%E2%82%AC"},     // the euro sign
      {std::string("nul\0x", 5), "nul%00x"},
      {"\x7f\x01", "%7F%01"},
  };
  for (const auto& c : cases) EXPECT_EQ(MailtoEscape(c.text), c.encoded) << c.text;
}

TEST(MailtoLink, TheLinkTakesThePlaceOfEveryPercentOneOrIsAppended) {
  const std::string link =
      "mailto:dev@example.test,ops@example.test?subject=Crash%20%26%20more&body=line%0D%0A%09100%25";
  const struct {
    std::string command, line;
  } cases[] = {
      {"\"C:\\mail.exe\" \"%1\"", "\"C:\\mail.exe\" \"" + link + "\""},
      {"mail.exe -to %1 -again %1", "mail.exe -to " + link + " -again " + link},
      {"mail.exe", "mail.exe " + link},
      {"mail.exe ", "mail.exe " + link},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MailtoCommandLine(c.command, "Dev <dev@example.test>; ops@example.test", "Crash & more", "line\r\n\t100%"),
              c.line)
        << c.command;
}

// A body longer than a command line takes: cut at a whole character, with a
// note at its end, and the line within the limit.
TEST(MailtoLink, ALongBodyIsCutAtAWholeCharacterAndSaysSo) {
  const std::string command = "\"C:\\mail.exe\" \"%1\"";
  for (size_t shift = 0; shift < 6; ++shift) {
    std::string body(shift, 'x');
    while (body.size() < 20000) body += "ab\xe9\x80 ";  // 1-, 2- and 3-byte characters, a blank
    const std::string line = MailtoCommandLine(command, "dev@example.test", "s", body);
    EXPECT_LE(line.size(), kMaxCommandLine) << shift;
    EXPECT_GT(line.size(), kMaxCommandLine - 16) << shift;
    ASSERT_EQ(line.back(), '"');
    const size_t at = line.find("&body=");
    ASSERT_NE(at, std::string::npos);
    const std::string sent = PercentDecode(line.substr(at + 6, line.size() - at - 7));
    const std::string note = "\r\n\r\n[The bug report was cut here: the rest does not fit into a mail link.]";
    ASSERT_GT(sent.size(), note.size());
    EXPECT_EQ(sent.substr(sent.size() - note.size()), note) << shift;
    const std::string kept = sent.substr(0, sent.size() - note.size());
    EXPECT_EQ(AnsiToUtf8(body).compare(0, kept.size(), kept), 0) << "the body's start, whole characters: " << shift;
    // Whole characters: the kept text is valid UTF-8 of its own.
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, kept.data(), static_cast<int>(kept.size()),
                                         nullptr, 0);
    EXPECT_GT(wide, 0) << shift;
  }
  // A short body stays whole, without the note.
  const std::string line = MailtoCommandLine(command, "dev@example.test", "s", "short");
  EXPECT_EQ(line, "\"C:\\mail.exe\" \"mailto:dev@example.test?subject=s&body=short\"");
}

}  // namespace
}  // namespace crashreport
