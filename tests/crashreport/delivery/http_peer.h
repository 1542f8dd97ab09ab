// An HTTP peer for the delivery tests: reads one request with exactly
// Content-Length bytes of body and takes a multipart form apart.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "net_peers.h"
#include "delivery/vedNetwork.h"

namespace nettest {

struct Post {
  std::string head;  // request line and header fields
  std::string body;  // exactly Content-Length bytes
  bool complete = false;
};

// Reads one request; answers with the given text once the body is in.
inline void ServeHttp(SOCKET c, const std::vector<std::string>& answers, Post& post) {
  std::string in;
  if (!nettest::ReadUntil(c, in, "\r\n\r\n")) return;
  const size_t headEnd = in.find("\r\n\r\n");
  post.head = in.substr(0, headEnd + 2);
  // The blank line's CR LF ends the header; the body follows it.
  const size_t lengthAt = post.head.find("\r\nContent-Length: ");
  if (lengthAt == std::string::npos) return;
  const size_t length = std::stoul(post.head.substr(lengthAt + 18));
  post.body = in.substr(headEnd + 4);
  post.complete = nettest::ReadBytes(c, post.body, length) && post.body.size() == length;
  for (const std::string& answer : answers) {
    nettest::SendAll(c, answer);
    Sleep(30);
  }
}

// name → (filename or "", content) of every form part.
inline std::map<std::string, std::pair<std::string, std::string>> FormParts(const std::string& body) {
  std::map<std::string, std::pair<std::string, std::string>> parts;
  const std::string separator = std::string("\r\n--") + crashreport::kMultipartBoundary;
  // The body starts right after the blank line, so put its CR LF back.
  const std::string text = "\r\n" + body;
  size_t at = text.find(separator);
  while (at != std::string::npos) {
    const size_t start = at + separator.size();
    if (text.compare(start, 2, "--") == 0) break;
    const size_t headEnd = text.find("\r\n\r\n", start);
    const size_t next = text.find(separator, headEnd);
    const std::string head = text.substr(start, headEnd - start);
    const size_t nameAt = head.find("name=\"") + 6;
    const std::string name = head.substr(nameAt, head.find('"', nameAt) - nameAt);
    const size_t fileAt = head.find("filename=\"");
    const std::string file = fileAt == std::string::npos ? "" : head.substr(fileAt + 10, head.find('"', fileAt + 10) - fileAt - 10);
    parts[name] = {file, text.substr(headEnd + 4, next - headEnd - 4)};
    at = next;
  }
  return parts;
}

}  // namespace nettest
