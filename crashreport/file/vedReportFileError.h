// How saving, printing and restarting tell why they failed: the reason is
// kept for the calling thread (LastReportFileError) and written to the
// debugger output.
#pragma once
#include <string>

namespace crashreport {

// "<call> failed: error <code> (<system text>)" for the last error.
std::string ApiFailure(const char* call);
// Keeps and logs the reason; returns false.
bool ReportFileFailure(const std::string& why);
void ClearReportFileFailure();

}  // namespace crashreport
