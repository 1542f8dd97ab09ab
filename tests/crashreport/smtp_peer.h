// An SMTP peer for the delivery tests: the server side of one RFC 5321
// session that keeps the transcript and the received message.
#pragma once
#include <string>
#include <vector>

#include "net_peers.h"

namespace nettest {

struct SmtpBehaviour {
  bool offerAuth = true;
  bool splitReplies = false;  // every reply goes out in two segments
  std::string endOfDataReply = "250 queued";
  int endOfDataDelayMs = 0;  // how long the end of the data waits for its reply
  std::string quitReply = "221 bye";
  int replyDelayMs = 0;  // how long every reply waits
  // Offers STARTTLS and refuses everything else until it is used.
  bool startTlsFirst = false;
  // Lists STARTTLS among its extensions but takes mail without it.
  bool offerStartTls = false;
};

struct SmtpRecord {
  std::vector<std::string> commands;
  std::string data;  // as received, still dot-stuffed
};

// Speaks the server side of RFC 5321 for one session.
inline void ServeSmtp(SOCKET c, const SmtpBehaviour& b, SmtpRecord& record) {
  auto reply = [&](const std::string& text) {
    if (b.replyDelayMs) Sleep(static_cast<DWORD>(b.replyDelayMs));
    if (b.splitReplies && text.size() > 4) {
      nettest::SendAll(c, text.substr(0, 4));
      Sleep(50);
      nettest::SendAll(c, text.substr(4));
    } else {
      nettest::SendAll(c, text);
    }
  };
  reply("220 peer ESMTP\r\n");
  std::string in;
  int authStep = 0;
  for (int turns = 0; turns < 100; ++turns) {
    if (!nettest::ReadUntil(c, in, "\r\n")) return;
    const size_t end = in.find("\r\n");
    const std::string line = in.substr(0, end);
    in.erase(0, end + 2);
    record.commands.push_back(line);
    if (b.startTlsFirst && line.rfind("EHLO ", 0) == 0) {
      reply("250-peer\r\n250-SIZE 100000\r\n250-STARTTLS\r\n250 HELP\r\n");
    } else if (b.startTlsFirst && line != "QUIT") {
      reply("530 5.7.0 Must issue a STARTTLS command first\r\n");
    } else if (authStep == 1 || authStep == 2) {
      reply(authStep++ == 1 ? "334 UGFzc3dvcmQ6\r\n" : "235 ok\r\n");
    } else if (line.rfind("EHLO ", 0) == 0) {
      reply(std::string("250-peer\r\n") + (b.offerAuth ? "250-SIZE 100000\r\n250-AUTH=LOGIN PLAIN\r\n" : "") +
            (b.offerStartTls ? "250-STARTTLS\r\n" : "") + "250 HELP\r\n");
    } else if (line == "AUTH LOGIN" && b.offerAuth) {
      authStep = 1;
      reply("334 VXNlcm5hbWU6\r\n");
    } else if (line.rfind("MAIL FROM:<", 0) == 0 || line.rfind("RCPT TO:<", 0) == 0) {
      reply(line.find("reject") != std::string::npos ? "550 no such user\r\n" : "250 ok\r\n");
    } else if (line == "DATA") {
      reply("354 go ahead\r\n");
      if (!nettest::ReadUntil(c, in, "\r\n.\r\n")) return;
      const size_t stop = in.find("\r\n.\r\n");
      record.data = in.substr(0, stop + 2);
      in.erase(0, stop + 5);
      if (b.endOfDataDelayMs) Sleep(static_cast<DWORD>(b.endOfDataDelayMs));
      reply(b.endOfDataReply + "\r\n");
    } else if (line == "QUIT") {
      reply(b.quitReply + "\r\n");
      return;
    } else {
      reply("500 unknown\r\n");
    }
  }
}

// The data as written by the sender: undoes the dot-stuffing.
inline std::string Unstuff(const std::string& data) {
  std::string out;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find("\r\n", at);
    end = end == std::string::npos ? data.size() : end + 2;
    std::string line = data.substr(at, end - at);
    if (line.rfind(".", 0) == 0) line.erase(0, 1);
    out += line;
    at = end;
  }
  return out;
}

}  // namespace nettest
