/*
 * Turns ID3v1 genre numbers into names, and genre text into a display name. GenreName indexes the
 * fixed table below and gives empty text for any index outside it. ResolveGenre reads a bare or
 * parenthesised number of at most three ASCII digits and prefers any text after the closing
 * parenthesis. Wherever the text is not such a number, or the number names no genre, it returns
 * its input unchanged.
 */
#include "tag_set.h"

namespace tags {
namespace {

// The ID3v1 genre list with the common extensions (indices 0..147).
const wchar_t* const kGenres[] = {
    L"Blues", L"Classic Rock", L"Country", L"Dance", L"Disco", L"Funk", L"Grunge", L"Hip-Hop", L"Jazz", L"Metal",
    L"New Age", L"Oldies", L"Other", L"Pop", L"R&B", L"Rap", L"Reggae", L"Rock", L"Techno", L"Industrial",
    L"Alternative", L"Ska", L"Death Metal", L"Pranks", L"Soundtrack", L"Euro-Techno", L"Ambient", L"Trip-Hop",
    L"Vocal", L"Jazz+Funk", L"Fusion", L"Trance", L"Classical", L"Instrumental", L"Acid", L"House", L"Game",
    L"Sound Clip", L"Gospel", L"Noise", L"AlternRock", L"Bass", L"Soul", L"Punk", L"Space", L"Meditative",
    L"Instrumental Pop", L"Instrumental Rock", L"Ethnic", L"Gothic", L"Darkwave", L"Techno-Industrial",
    L"Electronic", L"Pop-Folk", L"Eurodance", L"Dream", L"Southern Rock", L"Comedy", L"Cult", L"Gangsta", L"Top 40",
    L"Christian Rap", L"Pop/Funk", L"Jungle", L"Native American", L"Cabaret", L"New Wave", L"Psychadelic", L"Rave",
    L"Showtunes", L"Trailer", L"Lo-Fi", L"Tribal", L"Acid Punk", L"Acid Jazz", L"Polka", L"Retro", L"Musical",
    L"Rock & Roll", L"Hard Rock", L"Folk", L"Folk-Rock", L"National Folk", L"Swing", L"Fast Fusion", L"Bebob",
    L"Latin", L"Revival", L"Celtic", L"Bluegrass", L"Avantgarde", L"Gothic Rock", L"Progressive Rock",
    L"Psychedelic Rock", L"Symphonic Rock", L"Slow Rock", L"Big Band", L"Chorus", L"Easy Listening", L"Acoustic",
    L"Humour", L"Speech", L"Chanson", L"Opera", L"Chamber Music", L"Sonata", L"Symphony", L"Booty Bass", L"Primus",
    L"Porn Groove", L"Satire", L"Slow Jam", L"Club", L"Tango", L"Samba", L"Folklore", L"Ballad", L"Power Ballad",
    L"Rhythmic Soul", L"Freestyle", L"Duet", L"Punk Rock", L"Drum Solo", L"A capella", L"Euro-House", L"Dance Hall",
    L"Goa", L"Drum & Bass", L"Club-House", L"Hardcore", L"Terror", L"Indie", L"BritPop", L"Negerpunk",
    L"Polsk Punk", L"Beat", L"Christian Gangsta Rap", L"Heavy Metal", L"Black Metal", L"Crossover",
    L"Contemporary Christian", L"Christian Rock", L"Merengue", L"Salsa", L"Thrash Metal", L"Anime", L"JPop",
    L"Synthpop",
};

}  // namespace

std::wstring GenreName(int index) {
  // The bound comes from the table's own size, so negative indices and indices past the last entry
  // give empty text instead of reading outside the array.
  if (index < 0 || index >= int(sizeof(kGenres) / sizeof(kGenres[0]))) return {};
  return kGenres[index];
}

std::wstring ResolveGenre(const std::wstring& text) {
  size_t i = 0;
  bool paren = !text.empty() && text[0] == L'(';
  if (paren) i = 1;
  size_t digits = i;
  // ASCII digits only: other scripts' digits are no genre number.
  int number = 0;
  // The loop may take a fourth digit only so that the check below can reject it: "(1234)" reads
  // four digits and comes back unchanged, while at most three digits keep number below 1000.
  for (; digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9' && digits - i <= 3; ++digits)
    number = number * 10 + (text[digits] - L'0');
  if (digits == i || digits - i > 3) return text;
  if (paren) {
    if (digits >= text.size() || text[digits] != L')') return text;
    std::wstring rest = text.substr(digits + 1);
    if (!rest.empty()) return rest;  // "(17)Rock": the refinement wins
  } else if (digits != text.size()) {
    return text;
  }
  // A number with no table entry, such as "(999)", returns the original text rather than an empty
  // genre; an empty input also comes back empty, since it has no digits.
  std::wstring name = GenreName(number);
  return name.empty() ? text : name;
}

}  // namespace tags
