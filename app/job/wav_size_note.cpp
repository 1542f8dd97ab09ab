/*
 * Builds the log line for a WAV file too long for its 32-bit size fields: its audio bytes, which
 * fields it reports as 0xFFFFFFFF and, given a byte rate, its playing time against where
 * header-bound players stop.
 */
#include "job/wav_size_note.h"

#include <cwchar>
#include <tuple>

#include "wav_header.h"

namespace {

constexpr uint64_t kLargestField = 0xFFFFFFFFull;

std::wstring Hours(uint64_t bytes, uint32_t bytesPerSecond) {
  wchar_t text[32];
  swprintf(text, 32, L"%.2f h", double(bytes) / bytesPerSecond / 3600.0);
  return text;
}

}  // namespace

std::wstring OversizeWavNote(const std::wstring& path, uint64_t fileSize, uint32_t bytesPerSecond) {
  constexpr uint64_t kHeaderBytes = std::tuple_size_v<TWavHeader>;
  // RIFF size is file size minus 8, so a file up to 0xFFFFFFFF + 8 bytes needs no note; the data
  // size, smaller still, then fits as well.
  if (fileSize <= kLargestField + 8) return {};  // the RIFF size (file size - 8) fits, the data size too
  const uint64_t audio = fileSize - kHeaderBytes;
  std::wstring note = path + L" holds " + std::to_wstring(audio) + L" bytes of audio, more than a WAV header can state: ";
  note += audio > kLargestField ? L"both size fields say" : L"its RIFF size field says";
  note += L" 0xFFFFFFFF (to the end of the file)";
  // Skipped at zero, since Hours divides by it; at 176400 bytes per second the stop is "6.76 h".
  if (bytesPerSecond)
    note += L"; it plays " + Hours(audio, bytesPerSecond) + L", players that go by the header stop at " +
            Hours(kLargestField, bytesPerSecond);
  return note;
}
