// The HTML page a web-server program answers with after an exception: the
// message, a button back, a button that shows the report, and the report in
// a text area. Values put into the page are escaped; the page's own markup
// (such as the line breaks of "%LF%") is not.
#include <atomic>

#include "base/vedBase.h"
#include "vedExceptionBox.h"
#include "file/vedReportFile.h"

namespace crashreport {

namespace {

std::atomic<TReportPageBuilder> g_pageBuilder{BuildReportHtmlPage};

std::string ReplaceText(std::string text, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The settings' getters have turned "%LF%" into CR LF already: each line
// break of the message becomes a marker byte that survives escaping.
constexpr char kLineBreakMarker = '\x01';
std::string MarkLineBreaks(const std::string& text) {
  std::string out = ReplaceText(text, "\r\n", std::string(1, kLineBreakMarker));
  for (char& c : out)
    if (c == '\r' || c == '\n') c = kLineBreakMarker;
  return out;
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void SetReportPageBuilder(TReportPageBuilder builder) { g_pageBuilder = builder ? builder : BuildReportHtmlPage; }
TReportPageBuilder ReportPageBuilder() { return g_pageBuilder; }

std::string BuildReportHtmlPage(const std::string& report, IMESettings* settings) {
  const std::string crlf = "\r\n";
  // The message: the line breaks are the page's, the expanded values are
  // text. The class, message and report go in escaped, so what they hold
  // is shown, never taken as markup.
  std::string message = MarkLineBreaks(settings->ExceptMsg());
  ExpandTextVariables(settings->ModuleHandle(), message, ReportHeaderField(report, "exception class"), report,
                      ReportHeaderField(report, "exception message"));
  message = ReplaceText(HtmlEscape(message), std::string(1, kLineBreakMarker), "<br>" + crlf);
  std::string title = settings->TitleBar();
  ExpandTextVariables(settings->ModuleHandle(), title, ReportHeaderField(report, "exception class"), report,
                      ReportHeaderField(report, "exception message"));

  const bool showReport = settings->AutoShowBugRep();
  std::string page;
  page += "<html><head><title>" + HtmlEscape(title) + "</title></head><body>" + crlf;
  page += "<table border=\"0\" width=\"100%\" height=\"100%\">" + crlf;
  page += "<tr><td colspan=4 style=\"height:2pt;\"></td></tr>" + crlf;
  page += "<tr><td colspan=4 valign=\"top\">";
  page += "<p style=\"font-family:Tahoma,'MS Sans Serif';font-size:13pt;margin-left:4px;\">";
  page += message;
  page += "</p></td></tr>" + crlf;
  page += "<tr><td colspan=4 style=\"height:8pt;\"></td></tr>" + crlf;
  page += "<tr><td><button onClick=\"history.back();\" style=\"height:19.5pt;\">&nbsp;";
  page += settings->ContinueBtnVis() ? HtmlEscape(settings->ContinueBtnTxt()) : "continue application";
  page += "&nbsp;</button></td>" + crlf;
  page += "<td><p>&nbsp;&nbsp;</p></td>" + crlf;
  page += "<td>";
  if (showReport || !settings->ShowBtnVis())
    page += "&nbsp;";
  else
    page += "<button onClick=\"document.getElementById('bugReport').style.visibility='visible';"
            "this.style.visibility='hidden';\" style=\"height:19.5pt;\">&nbsp;" +
            HtmlEscape(settings->ShowBtnTxt()) + "&nbsp;</button>";
  page += "</td>" + crlf;
  page += "<td width=\"100%\"></td></tr>" + crlf;
  page += "<tr><td colspan=4 style=\"height:8pt;\"></td></tr>" + crlf;
  page += "<tr><td colspan=4 height=\"100%\">" + crlf;
  page += "<textarea id=\"bugReport\" readonly cols=\"80\" rows=\"20\" style=\"width:100%;height:100%;";
  if (!showReport) page += "visibility:hidden;";
  page += "\">" + crlf;
  page += HtmlEscape(report);
  page += "</textarea></td></tr></table></body></html>";
  return page;
}

}  // namespace crashreport
